// Tests run with a QCoreApplication, as the station's programs do, so Qt's serial port and
// sockets find the environment they expect.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
