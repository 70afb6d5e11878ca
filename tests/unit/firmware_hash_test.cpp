// The SHA-256 an operator expects of the firmware file, against the one read of it.
#include "firmware/firmware_snapshot.h"
#include "firmware_file.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace uprovia {
namespace {

// The digits mix lower case, upper case and decimal digits, and each refusal changes one thing:
// one digit short, one too many, a 'g' or a blank in the last place, or nothing at all.
TEST(ExpectedSha256, IsSixtyFourHexDigitsOfEitherCase) {
    const QByteArray digits = QByteArray(32, 'a') + QByteArray(16, 'F') + QByteArray(16, '7');
    EXPECT_TRUE(IsSha256Hex(digits));
    EXPECT_FALSE(IsSha256Hex(digits.left(63)));
    EXPECT_FALSE(IsSha256Hex(digits + '0'));
    EXPECT_FALSE(IsSha256Hex(digits.left(63) + 'g'));
    EXPECT_FALSE(IsSha256Hex(digits.left(63) + ' '));
    EXPECT_FALSE(IsSha256Hex({}));
}

TEST(ExpectedSha256, NamesBothHashesOnlyWhenTheReadDiffers) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    ASSERT_TRUE(testing::WriteFirmwareFile(path, "QLVXN7    V1.0", testing::PatternImage(640)));
    const std::shared_ptr<const FirmwareSnapshot> snapshot = ReadFirmwareSnapshot(path);
    ASSERT_EQ(snapshot->sha256.size(), 64);

    EXPECT_TRUE(WhyNotExpectedSha256(*snapshot, snapshot->sha256).isEmpty());
    // An empty reason means the expected hash matches; the upper-case form of the read hash
    // matching too shows that letter case is ignored in the comparison.
    EXPECT_TRUE(WhyNotExpectedSha256(*snapshot, snapshot->sha256.toUpper()).isEmpty());
    const QByteArray other = QByteArray(64, 'A');
    const QString why = WhyNotExpectedSha256(*snapshot, other);
    // On a mismatch the reason names the file's hash as read and the expected one in lower case,
    // so sixty-four 'A' digits appear as sixty-four 'a' digits.
    EXPECT_EQ(
        why, QStringLiteral("the file's SHA-256 is %1, not the %2 expected")
                 .arg(QString::fromLatin1(snapshot->sha256), QString::fromLatin1(other.toLower())));
}

} // namespace
} // namespace uprovia
