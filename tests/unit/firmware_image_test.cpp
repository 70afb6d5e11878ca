// Loading a firmware image into the blocks of its device kind: block size and count per kind,
// 0xFF after the image, the largest image taken, and the failures.
#include "firmware/block_layout.h"
#include "firmware/device_catalogue.h"
#include "firmware/firmware_image.h"
#include "firmware/header.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace uprovia {
namespace {

// Image byte k: a pattern with no 0xFF in it, so a fill byte never passes for an image byte.
char ImageByte(qint64 k) {
    // k % 251 runs from 0 to 250, so the byte 0xFF (255) never appears, and since 64 and 256 are
    // not multiples of 251, a block copied to the wrong place shows different bytes.
    return static_cast<char>(k % 251);
}

QByteArray Image(qint64 size) {
    QByteArray image(size, '\0');
    for (qint64 k = 0; k < size; ++k) {
        image[k] = ImageByte(k);
    }
    return image;
}

// Exactly sixteen bytes, the header size, so image byte 0 sits at file offset 16.
const QByteArray kHeader("QLVX TEST HEADER");

// ----------------------------------------------------------------------------------------
// Block layouts per kind

struct LayoutCase {
    std::vector<const char*> codes;
    BlockLayout layout;
};

TEST(BlockLayout, EachKindHasItsBlockSizeAndCount) {
    // Each row lists the codes sharing one layout: block size, most blocks, and whether only whole
    // blocks are sent.
    const LayoutCase cases[] = {
        {{"36", "34", "35", "39", "37", "38"}, {64, 984, false}},
        {{"43", "30", "31", "32", "33"}, {64, 513, false}},
        {{"75"}, {256, 129, false}},
        {{"71", "70", "72", "40"}, {64, 984, false}},
        {{"41", "42"}, {64, 436, false}},
        {{"50", "51", "54", "55", "56", "57"}, {64, 956, false}},
        {{"80", "81"}, {64, 1436, false}},
        {{"82", "83", "87", "84"}, {64, 385, true}},
        {{"20", "21", "22", "23", "24", "90"}, {64, 984, false}},
        {{"13", "14", "11", "12", "15", "16"}, {256, 248, false}},
        {{"10"}, {512, 124, false}},
    };
    int codes = 0;
    for (const LayoutCase& c : cases) {
        for (const char* code : c.codes) {
            ++codes;
            const BlockLayout* layout = FindBlockLayout(QString::fromLatin1(code));
            ASSERT_NE(layout, nullptr) << code;
            EXPECT_EQ(layout->BlockSize, c.layout.BlockSize) << code;
            EXPECT_EQ(layout->MaxBlocks, c.layout.MaxBlocks) << code;
            EXPECT_EQ(layout->wholeBlocksOnly, c.layout.wholeBlocksOnly) << code;
        }
    }
    // The table covers 43 codes, the catalogue's row count.
    EXPECT_EQ(codes, 43);
}

TEST(BlockLayout, NoKindTakesMoreThan91904Bytes) {
    for (const CatalogueRow& row : DeviceCatalogue()) {
        const BlockLayout* layout = FindBlockLayout(QString::fromLatin1(row.code));
        ASSERT_NE(layout, nullptr);
        // LargestImage is MaxBlocks times BlockSize; the biggest kinds, "80" and "81", take 1436
        // blocks of 64, exactly 91904 bytes.
        EXPECT_LE(LargestImage(*layout), 91904) << row.code;
    }
}

TEST(BlockLayout, UnknownCodesHaveNone) {
    // Lookup needs the exact code: too short, padded on either side, too long, with a letter, or
    // outside the catalogue all give null.
    for (const char* code : {"", "3", "31 ", " 31", "00", "99", "310", "A1"}) {
        EXPECT_EQ(FindBlockLayout(QString::fromLatin1(code)), nullptr) << '"' << code << '"';
    }
    EXPECT_EQ(FindBlockLayout(QStringView()), nullptr);
}

TEST(BlockLayout, CountsInClosedForm) {
    const BlockLayout all{64, 513, false};
    const BlockLayout whole{64, 385, true};
    // Partial-block kinds round up (65 bytes give 2 blocks), whole-block kinds round down (127
    // bytes give 1, 63 give 0), and both stop at MaxBlocks, even for the largest qint64.
    EXPECT_EQ(BlockCountFor(all, 0), 0);
    EXPECT_EQ(BlockCountFor(all, 1), 1);
    EXPECT_EQ(BlockCountFor(all, 64), 1);
    EXPECT_EQ(BlockCountFor(all, 65), 2);
    EXPECT_EQ(BlockCountFor(all, std::numeric_limits<qint64>::max()), 513);
    EXPECT_EQ(BlockCountFor(whole, 63), 0);
    EXPECT_EQ(BlockCountFor(whole, 127), 1);
    EXPECT_EQ(BlockCountFor(whole, std::numeric_limits<qint64>::max()), 385);
}

// ----------------------------------------------------------------------------------------
// Loading from a file

struct ImageFile : ::testing::Test {
    QTemporaryDir dir;

    // Every byte must be written; the QFile closes on return so the loader sees the whole content.
    QString Write(const QByteArray& content,
                  const QString& name = QStringLiteral("firmware.QLB")) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }
    // The sixteen-byte header followed by imageBytes bytes of the pattern.
    QString WriteImage(qint64 imageBytes) const { return Write(kHeader + Image(imageBytes)); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

// Block i holds image bytes i * BlockSize onwards; every byte after the image reads 0xFF.
void ExpectBlocksOf(const FirmwareImage& image, qint64 imageBytes) {
    // Bytes holds whole blocks only, fill included: for kind "31" with 130 image bytes that is 3
    // blocks, 192 bytes, of which bytes 130 to 191 must read 0xFF.
    ASSERT_EQ(image.Bytes.size(), qsizetype(image.BlockCount) * image.BlockSize);
    for (qsizetype k = 0; k < image.Bytes.size(); ++k) {
        const char expected = k < imageBytes ? ImageByte(k) : char(0xFF);
        if (image.Bytes[k] != expected) {
            // FAIL returns from this helper at the first wrong byte, so one bad block reports
            // once.
            FAIL() << "byte " << k << " (block " << k / image.BlockSize << ") is "
                   << int(static_cast<unsigned char>(image.Bytes[k]));
        }
    }
    for (int i = 0; i < image.BlockCount; ++i) {
        const QByteArrayView block = image.block(i);
        ASSERT_EQ(block.size(), image.BlockSize);
        // Each block is a view into Bytes itself at i * BlockSize, not a separate copy.
        EXPECT_EQ(block.data(), image.Bytes.constData() + qsizetype(i) * image.BlockSize);
    }
}

struct CountCase {
    const char* code;
    qint64 imageBytes;
    int blockCount;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << '"' << c.code << "\" " << c.imageBytes << " bytes";
}

// The fixture gives the temporary directory and the write helpers; WithParamInterface adds the
// table row.
class BlockCountTable : public ImageFile, public ::testing::WithParamInterface<CountCase> {};

TEST_P(BlockCountTable, CountsBlocksAndFillsWith0xFF) {
    const auto& [code, imageBytes, blockCount] = GetParam();
    const QString path = WriteImage(imageBytes);
    const ImageLoadResult result = LoadFirmwareImage(path, QString::fromLatin1(code));
    ASSERT_EQ(result.error, ImageLoadError::None);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->BlockCount, blockCount);
    EXPECT_EQ(result.image->BlockSize, FindBlockLayout(QString::fromLatin1(code))->BlockSize);
    EXPECT_EQ(result.image->FilePath, path);
    EXPECT_EQ(result.image->DeviceTypeCode, QString::fromLatin1(code));
    ExpectBlocksOf(*result.image, imageBytes);
}

// Worked counts: 130 bytes in 64-byte blocks is two full blocks and 2 bytes, so 3 blocks, but
// whole-block kind "83" drops the 2 bytes for 2; "84" with 24640 bytes fills its 385 blocks
// exactly, "82" with one byte less gets 384; "13" with 64000 bytes stops at 248 blocks of 256.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BlockCountTable,
    ::testing::Values(
        // A partial last block counts, and its bytes after the image read 0xFF ...
        CountCase{"31", 130, 3}, CountCase{"31", 128, 2}, CountCase{"31", 1, 1},
        CountCase{"75", 300, 2}, CountCase{"10", 513, 2},
        // ... unless the kind takes whole blocks only.
        CountCase{"83", 130, 2}, CountCase{"83", 128, 2}, CountCase{"87", 64, 1},
        CountCase{"82", 24639, 384}, CountCase{"84", 24640, 385},
        // The largest image taken; the rest is ignored.
        CountCase{"13", 64000, 248}, CountCase{"10", 63489, 124}, CountCase{"31", 32833, 513},
        CountCase{"75", 33024, 129}, CountCase{"41", 30000, 436}, CountCase{"84", 30000, 385},
        CountCase{"80", 91904, 1436}, CountCase{"81", 100000, 1436},
        // Blocks beyond row 1023 (only kinds "80" and "81"): a partial last block there reads
        // 0xFF after the image too.
        CountCase{"80", 65536 + 10, 1025}, CountCase{"81", 91904 - 1, 1436},
        CountCase{"80", 70000, 1094}));

TEST_F(ImageFile, EveryKindTakesAtMostItsLargestImage) {
    for (const CatalogueRow& row : DeviceCatalogue()) {
        const QString code = QString::fromLatin1(row.code);
        const BlockLayout& layout = *FindBlockLayout(code);
        // Half a block past the largest image, e.g. 32864 bytes for kind "31": the extra 32 bytes
        // are dropped and the count stays at MaxBlocks.
        const qint64 imageBytes = LargestImage(layout) + layout.BlockSize / 2;
        const ImageLoadResult result = LoadFirmwareImage(WriteImage(imageBytes), code);
        ASSERT_TRUE(result.image) << row.code;
        EXPECT_EQ(result.image->BlockCount, layout.MaxBlocks) << row.code;
        // Here imageBytes exceeds Bytes, so every byte checked is an image byte and no fill is
        // expected.
        ExpectBlocksOf(*result.image, imageBytes);
    }
}

TEST_F(ImageFile, HeaderOnlyFileHasNoImageForAnyKind) {
    // The header alone leaves no image: every catalogued kind reports NoImageBytes and gives no
    // image.
    const QString path = Write(kHeader);
    for (const CatalogueRow& row : DeviceCatalogue()) {
        const ImageLoadResult result = LoadFirmwareImage(path, QString::fromLatin1(row.code));
        EXPECT_EQ(result.error, ImageLoadError::NoImageBytes) << row.code;
        EXPECT_FALSE(result.image) << row.code;
    }
}

TEST_F(ImageFile, FileShorterThanTheHeaderHasNoImage) {
    // A file shorter than the sixteen-byte header, even an empty one, counts as having no image,
    // not as a read error.
    EXPECT_EQ(LoadFirmwareImage(Write("QLVXN7"), QStringLiteral("31")).error,
              ImageLoadError::NoImageBytes);
    EXPECT_EQ(LoadFirmwareImage(Write(QByteArray()), QStringLiteral("31")).error,
              ImageLoadError::NoImageBytes);
}

TEST_F(ImageFile, WholeBlocksKindShorterThanOneBlockHasNoImage) {
    for (const char* code : {"82", "83", "84", "87"}) {
        // 63 bytes is less than one 64-byte block, so a whole-block kind drops them all and has
        // nothing to send.
        const ImageLoadResult result = LoadFirmwareImage(WriteImage(63), QString::fromLatin1(code));
        EXPECT_EQ(result.error, ImageLoadError::NoImageBytes) << code;
        EXPECT_FALSE(result.image) << code;
    }
    // The same 63 bytes make one block for a kind that sends a partial block.
    EXPECT_EQ(LoadFirmwareImage(WriteImage(63), QStringLiteral("31")).image->BlockCount, 1);
}

TEST_F(ImageFile, MissingFileCannotBeOpened) {
    const ImageLoadResult result =
        LoadFirmwareImage(dir.filePath(QStringLiteral("missing.QLB")), QStringLiteral("31"));
    EXPECT_EQ(result.error, ImageLoadError::CannotOpen);
    EXPECT_FALSE(result.image);
}

TEST_F(ImageFile, DirectoryCannotBeOpened) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.QLB")));
    const ImageLoadResult result =
        LoadFirmwareImage(dir.filePath(QStringLiteral("folder.QLB")), QStringLiteral("31"));
    EXPECT_EQ(result.error, ImageLoadError::CannotOpen);
    EXPECT_FALSE(result.image);
}

TEST_F(ImageFile, UnknownOrEmptyKindLoadsNothing) {
    const QString path = WriteImage(130);
    // The file is fine; only the kind is refused, whether empty or outside the catalogue.
    EXPECT_EQ(LoadFirmwareImage(path, QString()).error, ImageLoadError::UnknownKind);
    EXPECT_EQ(LoadFirmwareImage(path, QStringLiteral("99")).error, ImageLoadError::UnknownKind);
}

TEST_F(ImageFile, OpeningFailsBeforeTheKindIsLookedUp) {
    // A missing file with an empty kind reports CannotOpen, not UnknownKind: the file is opened
    // before the kind is looked up.
    EXPECT_EQ(LoadFirmwareImage(dir.filePath(QStringLiteral("missing.QLB")), QString()).error,
              ImageLoadError::CannotOpen);
}

TEST_F(ImageFile, ImageComesFromTheFileAsItIsWhenLoaded) {
    const QString path = WriteImage(64);
    EXPECT_EQ(LoadFirmwareImage(path, QStringLiteral("31")).image->BlockCount, 1);
    // Rewrites the same path; the second load sees 200 bytes, three full 64-byte blocks and 8
    // bytes, so 4 blocks.
    WriteImage(200);
    EXPECT_EQ(LoadFirmwareImage(path, QStringLiteral("31")).image->BlockCount, 4);
}

TEST_F(ImageFile, HugeFileKeepsOnlyTheLargestImage) {
    const QString path = dir.filePath(QStringLiteral("huge.QLB"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHeader + Image(100));
        ASSERT_TRUE(file.resize(10 * 1024 * 1024)); // sparse: zeros after the first bytes
    }
    // For block sizes 64 and 512, the load keeps exactly LargestImage bytes and its buffer's
    // capacity is no larger, so the 10 MiB of zeros is never held.
    for (const char* code : {"80", "31", "10"}) {
        const QString kind = QString::fromLatin1(code);
        const BlockLayout& layout = *FindBlockLayout(kind);
        const ImageLoadResult result = LoadFirmwareImage(path, kind);
        ASSERT_TRUE(result.image) << code;
        EXPECT_EQ(result.image->BlockCount, layout.MaxBlocks) << code;
        EXPECT_EQ(result.image->Bytes.size(), LargestImage(layout)) << code;
        EXPECT_LE(result.image->Bytes.capacity(), LargestImage(layout)) << code;
    }
}

TEST(FirmwareImage, BlockOutsideTheImageIsEmpty) {
    FirmwareImage image;
    image.BlockSize = 64;
    image.BlockCount = 2;
    image.Bytes = QByteArray(128, 'x');
    EXPECT_EQ(image.block(0).size(), 64);
    EXPECT_EQ(image.block(1).size(), 64);
    // A negative index, an index at or past BlockCount, and a default image with no blocks all
    // give an empty view.
    EXPECT_TRUE(image.block(-1).isEmpty());
    EXPECT_TRUE(image.block(2).isEmpty());
    EXPECT_TRUE(FirmwareImage().block(0).isEmpty());
}

// ----------------------------------------------------------------------------------------
// Loading from a device that misbehaves

// Serves `content`, then either ends or fails every further read; can also go on for ever.
// Counts the bytes it handed out.
class ScriptedFile : public QIODevice {
public:
    // Once content runs out, End returns 0, Fail returns -1, and Endless fills every read with 'E'
    // without limit.
    enum class After { End, Fail, Endless };

    ScriptedFile(QByteArray content, After after) : m_content(std::move(content)), m_after(after) {
        // Unbuffered, so each read the loader makes reaches readData and served() counts only
        // bytes asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Sequential, like a pipe: no size is known and no seek is possible.
    bool isSequential() const override { return true; }
    qint64 served() const { return m_served; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 left = m_content.size() - m_served;
        if (left > 0) {
            // Small pieces, as a real file may give.
            const qint64 n = std::min<qint64>({maxSize, left, 1000});
            std::copy_n(m_content.constData() + m_served, n, data);
            m_served += n;
            return n;
        }
        switch (m_after) {
        case After::End:
            return 0;
        case After::Fail:
            return -1;
        case After::Endless:
            std::fill_n(data, maxSize, 'E');
            m_served += maxSize;
            return maxSize;
        }
        return -1;
    }
    // Writes are refused; the device is read-only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_content;
    After m_after;
    qint64 m_served = 0;
};

TEST(ReadFirmwareImage, ReadErrorInTheMiddleOfTheImageFails) {
    // 5000 image bytes come in pieces of at most 1000, then a read fails short of kind "31"'s
    // 32832-byte largest image, and the whole load fails with no partial image.
    ScriptedFile file(kHeader + Image(5000), ScriptedFile::After::Fail);
    const ImageLoadResult result = ReadFirmwareImage(file, QStringLiteral("31"));
    EXPECT_EQ(result.error, ImageLoadError::ReadError);
    EXPECT_FALSE(result.image);
}

TEST(ReadFirmwareImage, ReadErrorInTheHeaderFails) {
    // Six bytes then a failure: an error inside the header is ReadError, whereas a file that just
    // ends there gives NoImageBytes.
    ScriptedFile file("QLVXN7", ScriptedFile::After::Fail);
    EXPECT_EQ(ReadFirmwareImage(file, QStringLiteral("31")).error, ImageLoadError::ReadError);
}

TEST(ReadFirmwareImage, NoErrorOnceTheLargestImageIsRead) {
    // The device would fail on the next read, but nothing past the largest image is asked for.
    ScriptedFile file(kHeader + Image(32832), ScriptedFile::After::Fail);
    const ImageLoadResult result = ReadFirmwareImage(file, QStringLiteral("31"));
    ASSERT_TRUE(result.image);
    // 32832 bytes is 513 blocks of 64, the largest image of kind "31", so the load ends before the
    // read that would fail.
    EXPECT_EQ(result.image->BlockCount, 513);
}

TEST(ReadFirmwareImage, ReadsNothingPastTheLargestImage) {
    ScriptedFile file(kHeader + Image(100), ScriptedFile::After::Endless);
    const ImageLoadResult result = ReadFirmwareImage(file, QStringLiteral("80"));
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->BlockCount, 1436);
    // The endless device would serve for ever; sixteen header bytes plus 91904 image bytes served
    // shows nothing past kind "80"'s largest image is asked for.
    EXPECT_EQ(file.served(), kHeaderSize + 91904);
    // An image read from a device has no file path.
    EXPECT_TRUE(result.image->FilePath.isEmpty());
}

TEST(ReadFirmwareImage, PiecewiseReadsMakeTheSameBlocks) {
    ScriptedFile file(kHeader + Image(4321), ScriptedFile::After::End);
    const ImageLoadResult result = ReadFirmwareImage(file, QStringLiteral("13"));
    ASSERT_TRUE(result.image);
    // 4321 bytes in kind "13"'s 256-byte blocks: 16 full blocks make 4096, and the 225 left start
    // a seventeenth, filled with 0xFF, though the pieces of 1000 bytes cross block edges.
    EXPECT_EQ(result.image->BlockCount, 17);
    ExpectBlocksOf(*result.image, 4321);
}

} // namespace
} // namespace uprovia
