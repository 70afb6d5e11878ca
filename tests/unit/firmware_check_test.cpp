// The check a firmware file passes before any device is touched, and the reasons it is refused.
#include "firmware/firmware_check.h"
#include "firmware_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

struct CheckCase {
    const char* name;
    // What stands at the path: nullptr for nothing, "<dir>" for a directory, else the header
    // text of a file with `imageBytes` of image after it.
    const char* header;
    int imageBytes;
    const char* problem; // the reason, whole; nullptr: the file passes
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class FirmwareCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FirmwareCheck, RefusesAFileTheStepsCouldSendNothingFrom) {
    const CheckCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.QLB"));
    if (c.header != nullptr && QByteArray(c.header) == "<dir>") {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("fw.QLB")));
    } else if (c.header != nullptr) {
        ASSERT_TRUE(
            testing::WriteFirmwareFile(path, c.header, testing::PatternImage(c.imageBytes)));
    }

    QString problem;
    const std::optional<CheckedFirmware> checked = CheckFirmware(path, &problem);
    if (c.problem != nullptr) {
        EXPECT_FALSE(checked.has_value());
        EXPECT_EQ(problem, QString::fromUtf8(c.problem));
        return;
    }
    ASSERT_TRUE(checked.has_value()) << problem.toStdString();
    EXPECT_EQ(checked->header, QByteArray(c.header));
    ASSERT_NE(checked->row, nullptr);
    ASSERT_NE(checked->layout, nullptr);
    EXPECT_EQ(checked->image.BlockSize, checked->layout->BlockSize);
    EXPECT_EQ(checked->image.BlockCount,
              (c.imageBytes + checked->layout->BlockSize - 1) / checked->layout->BlockSize);
    ASSERT_NE(checked->snapshot, nullptr);
    EXPECT_EQ(checked->snapshot->header, checked->header);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareCheck,
    ::testing::Values(
        CheckCase{"Good", "QLVXN7    V1.0", 640, nullptr},
        CheckCase{"NoSuchFile", nullptr, 0, "no such file"},
        CheckCase{"Directory", "<dir>", 0, "is a directory, not a firmware file"},
        CheckCase{"UnknownModelWithAControlCharacter", "QLVXQ9\x1b  V1.0", 640,
                  "unknown model: the header text \"QLVXQ9\\x1B  V1.0\" begins with no model "
                  "name of the device catalogue"},
        CheckCase{"HeaderOnly", "QLVXN7    V1.0", 0, "no image bytes after the 16-byte header"},
        CheckCase{"LessThanAWholeBlock", "QLVX468-3F V1", 10,
                  "the image after the 16-byte header is shorter than one 64-byte block, and "
                  "QLVX468-3F takes whole blocks only"}),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

} // namespace
} // namespace uprovia
