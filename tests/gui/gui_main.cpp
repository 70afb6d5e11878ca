// GUI tests run the real window on Qt's offscreen platform unless told otherwise (CTest sets it
// too; test discovery starts the program without CTest's environment).
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Lines are locked in a folder of this program's own, as in every test program.
    const QTemporaryDir locks;
    qputenv("UPROVIA_LOCK_DIR", locks.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
