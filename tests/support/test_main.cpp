// Tests run with a QCoreApplication, as the station's programs do, so Qt's serial port and
// sockets find the environment they expect.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Every test program locks its lines in a folder of its own: tests running at once name
    // the same made-up ports and addresses, and the programs they start inherit the folder.
    const QTemporaryDir locks;
    qputenv("UPROVIA_LOCK_DIR", locks.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
