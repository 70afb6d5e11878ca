// Stable names for serial ports: the links in a by-id folder, matched to the listed ports by
// the device file they resolve to.
#include "app/serial_ports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {

// PrintTo lets gtest show a failing SerialPort as its name, its location and its stable names
// joined by spaces.
void PrintTo(const SerialPort& port, std::ostream* out) {
    *out << port.name.toStdString() << " at " << port.location.toStdString() << " ["
         << port.stableNames.join(u' ').toStdString() << "]";
}

// Equality compares the name, location, description and stableNames, in their list order, so
// EXPECT_EQ on whole lists also checks each port's link order and the order of the ports.
bool operator==(const SerialPort& a, const SerialPort& b) {
    return a.name == b.name && a.location == b.location && a.description == b.description &&
           a.stableNames == b.stableNames;
}

namespace {

// A folder standing in for /dev with two "device files", and a by-id folder beside it whose
// links are relative, as udev makes them.
class StableNames : public ::testing::Test {
protected:
    // Any failed ASSERT here stops the test before its body runs, so no test works on a half-built
    // folder.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("dev/serial/by-id")));
        // Each device file is left empty, because the tests only need real paths for the links to
        // resolve to.
        for (const char* device : {"ttyUSB0", "ttyUSB1"}) {
            QFile file(devicePath(device));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // The root goes through canonicalPath so that the expected location equals what a link
    // resolves to, even when the temporary folder's own path passes through a symlink.
    QString devicePath(const char* name) const {
        return QDir(root_.path()).canonicalPath() + QStringLiteral("/dev/") +
               QString::fromLatin1(name);
    }
    QString byId() const { return root_.filePath(QStringLiteral("dev/serial/by-id")); }
    // Expected stableNames hold these full link paths, not bare link names.
    QString linkPath(const char* name) const {
        return QDir(byId()).absoluteFilePath(QString::fromLatin1(name));
    }
    // The target is stored as given: "../../ttyUSB1" from dev/serial/by-id resolves to
    // dev/ttyUSB1.
    void link(const char* name, const QString& target) const {
        ASSERT_TRUE(QFile::link(target, linkPath(name))) << name;
    }

    // A port as it is passed in before the lookup: description "USB UART" and no stable names yet.
    SerialPort listed(const char* name) const {
        return {QString::fromLatin1(name), devicePath(name), QStringLiteral("USB UART"), {}};
    }

    // QTemporaryDir removes the whole tree when the fixture is destroyed, so each test starts from
    // fresh files.
    QTemporaryDir root_;
};

// The ports go in as ttyUSB1, ttyUSB0 and come out as ttyUSB0, ttyUSB1. A relative link and an
// absolute link to ttyUSB0 both count, listed by path: "alias" sorts before "if00".
TEST_F(StableNames, EachListedPortGetsTheLinksToItsDevice) {
    link("usb-FTDI_FT232R_A1-if00-port0", QStringLiteral("../../ttyUSB1"));
    link("usb-Prolific_PL2303-if00-port0", QStringLiteral("../../ttyUSB0"));
    link("usb-Prolific_PL2303-alias", devicePath("ttyUSB0")); // absolute, to the same device

    SerialPort usb0 = listed("ttyUSB0");
    usb0.stableNames = QStringList{linkPath("usb-Prolific_PL2303-alias"),
                                   linkPath("usb-Prolific_PL2303-if00-port0")};
    SerialPort usb1 = listed("ttyUSB1");
    usb1.stableNames = QStringList{linkPath("usb-FTDI_FT232R_A1-if00-port0")};
    EXPECT_EQ(WithStableNames({listed("ttyUSB1"), listed("ttyUSB0")}, byId()),
              (QList<SerialPort>{usb0, usb1}));
}

// The expected order is by name: a full temporary path starting with "/" sorts before "null",
// which sorts before "ttyUSB0". A device under /dev gets its short name, and one elsewhere keeps
// its full path as its name. Both get no description.
TEST_F(StableNames, ADeviceOnlyALinkLeadsToIsAddedAsAPort) {
    link("usb-FTDI_FT232R_A1-if00-port0", QStringLiteral("../../ttyUSB1"));
    link("usb-Null_Modem-if00", QStringLiteral("/dev/null")); // a character device under /dev

    const QList<SerialPort> ports = WithStableNames({listed("ttyUSB0")}, byId());
    const QList<SerialPort> expected{
        {devicePath("ttyUSB1"),
         devicePath("ttyUSB1"),
         {},
         {linkPath("usb-FTDI_FT232R_A1-if00-port0")}},
        {QStringLiteral("null"),
         QStringLiteral("/dev/null"),
         {},
         {linkPath("usb-Null_Modem-if00")}},
        listed("ttyUSB0"),
    };
    EXPECT_EQ(ports, expected);
}

// The dangling link points at ttyUSB7, which was never created, and the subfolder is not a link,
// so neither adds a name or a port.
TEST_F(StableNames, LinksToNothingAndOtherEntriesAreLeftOut) {
    link("usb-Gone_Adapter-if00-port0", QStringLiteral("../../ttyUSB7"));
    ASSERT_TRUE(QDir(byId()).mkdir(QStringLiteral("not-a-link")));
    EXPECT_EQ(WithStableNames({listed("ttyUSB0")}, byId()), QList<SerialPort>{listed("ttyUSB0")});
}

// A missing folder changes no port, and even one whose location does not exist is kept.
TEST_F(StableNames, WithoutTheFolderThePortsStayAsListed) {
    // Most machines without a USB adapter have no /dev/serial at all.
    const SerialPort vanished{
        QStringLiteral("ttyS9"), QStringLiteral("/nonexistent/ttyS9"), {}, {}};
    // The result is still put in name order: "ttyS9" before "ttyUSB0", since 'S' sorts before 'U'.
    EXPECT_EQ(WithStableNames({listed("ttyUSB1"), vanished, listed("ttyUSB0")},
                              root_.filePath(QStringLiteral("no-such-folder"))),
              (QList<SerialPort>{vanished, listed("ttyUSB0"), listed("ttyUSB1")}));
}

} // namespace
} // namespace uprovia
