// The several-devices window's check of the lines, a run that sends nothing: each row says what
// its line showed (a port there, an address that refuses, a port that does not exist, a line
// another station holds), no device hears a byte, no record is written, and Start works after.
#include "fleet_window_fixture.h"

#include "fleet/fleet_target.h"
#include "fleet/line_lock.h"

#include <QLabel>
#include <QTableWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <variant>

namespace {

namespace devsim = uprovia::devsim;

constexpr int kProblemColumn = 4;

// A loopback port that is bound and does not listen: a connect to it is refused.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class FleetCheckTest : public FleetWindowTest {
protected:
    QString finding(int row) {
        return child<QTableWidget>("tblTargets")->item(row, kProblemColumn)->text();
    }
};

TEST_F(FleetCheckTest, EveryRowSaysWhatItsLineShowedAndNoDeviceHearsAByte) {
    open();
    selectFirmware("QL300GA2   V1", 256 * 2);
    devsim::DeviceOptions options;
    options.kind = QStringLiteral("13");
    devsim::DevsimServer& there = startDevice(options);
    devsim::DevsimServer& held = startDevice(options);
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    fleet().setTargetRows({portRow(there.slavePath(), "1"),
                           portRow(held.slavePath(), "1"),
                           portRow(QStringLiteral("/nonexistent/uprovia-test/ttyCheck"), "1"),
                           {.kind = uprovia::LinkKind::Tcp,
                            .link = QStringLiteral("127.0.0.1:%1").arg(refusing.port()),
                            .ids = QStringLiteral("1"),
                            .line = QString()}});
    uprovia::FleetTarget heldLine;
    heldLine.settings.ComPortName = held.slavePath();
    const auto lock =
        uprovia::LineLock::take(uprovia::DefaultLockFolder(), uprovia::BusKey(heldLine));
    ASSERT_TRUE(std::holds_alternative<uprovia::LineLock>(lock));

    child<QPushButton>("btnCheck")->click();
    ASSERT_TRUE(fleet().checking()) << child<QLabel>("lblFleetNote")->text().toStdString();
    EXPECT_FALSE(child<QPushButton>("btnStart")->isEnabled()) << "no run while the check runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fleet().checking(); }, 30000));

    const QString reachable = text(uprovia::kRowFleetReachable).arg(QString());
    const QString unreachable = text(uprovia::kRowFleetUnreachable).arg(QString());
    EXPECT_TRUE(finding(0).startsWith(reachable)) << finding(0).toStdString();
    for (int row = 1; row < 4; ++row) {
        EXPECT_TRUE(finding(row).startsWith(unreachable)) << row << finding(row).toStdString();
    }
    EXPECT_TRUE(finding(1).contains(QStringLiteral("held by another station")))
        << finding(1).toStdString();
    EXPECT_EQ(child<QLabel>("lblFleetNote")->text(), text(uprovia::kRowFleetChecked).arg(1).arg(4));
    EXPECT_TRUE(there.frames().isEmpty());
    EXPECT_TRUE(held.frames().isEmpty());
    EXPECT_FALSE(there.inLoader());
    EXPECT_EQ(devices()->rowCount(), 0) << "a check is not a run";
    EXPECT_TRUE(records().isEmpty());
    EXPECT_TRUE(child<QPushButton>("btnStart")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnCheck")->isEnabled());
}

} // namespace
