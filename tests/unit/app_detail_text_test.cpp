// A step's detail in the operator's language: the station's phrases are replaced, what is
// quoted (the device's bytes, a model, a command) and the names the station did not make stay
// exactly as they came, and a detail with no phrase of the table is left as it is.
#include "app/detail_text.h"

#include "station/text_table.h"

#include <gtest/gtest.h>

namespace uprovia {
namespace {

struct Case {
    const char* english;
    const char* simplified;
    const char* traditional;
};

TEST(DetailText, ReplacesTheStationsPhrasesAndKeepsWhatWasQuoted) {
    const Case cases[] = {
        {R"(block 2 at 0x0080: reads back different at character 1 of 128 (the byte at 0x0080): expected "808182", got "DA8182")",
         R"(区块 2 (0x0080): 读回不同, 在 128 个字元中的第 1 个 (位址 0x0080 的位元组): 应为 "808182", 读到 "DA8182")",
         R"(區塊 2 (0x0080): 讀回不同, 在 128 個字元中的第 1 個 (位址 0x0080 的位元組): 應為 "808182", 讀到 "DA8182")"},
        // A quoted text that looks like a phrase is the device's, never translated.
        {R"(the device reports the model "block 1 at 0x00" where the file's header has "QLVXN7")",
         R"(装置回报型号 "block 1 at 0x00", 而档案标头为 "QLVXN7")",
         R"(裝置回報型號 "block 1 at 0x00", 而檔案標頭為 "QLVXN7")"},
        {R"(recipe B step 3 (poll), attempt 3: no 13-byte reply to "1A" on /dev/pts/4 at 115200,n,8,1 after 3 attempts; the last: time-out after 300 ms)",
         R"(进入程序 B 第 3 步 (poll), 第 3 次: /dev/pts/4 (115200,n,8,1) 上试了 3 次, 没有对 "1A" 的 13 位元组回应; 最后一次: 300 ms 后逾时)",
         R"(進入程序 B 第 3 步 (poll), 第 3 次: /dev/pts/4 (115200,n,8,1) 上試了 3 次, 沒有對 "1A" 的 13 位元組回應; 最後一次: 300 ms 後逾時)"},
        {R"(not started: 3 devices were not upgraded, more than the 2 that --max-failed 10% allows (the first: port=/dev/ttyUSB0 id=1))",
         R"(未启动: 已有 3 台装置未更新, 超过允许的 2 台 (允许失败数: 10%; 第一台: port=/dev/ttyUSB0 id=1))",
         R"(未啟動: 已有 3 台裝置未更新, 超過允許的 2 台 (允許失敗數: 10%; 第一台: port=/dev/ttyUSB0 id=1))"},
        {R"(cannot open /dev/ttyUSB9 at 19200,e,8,1: No such file or directory)",
         R"(无法开启 /dev/ttyUSB9 (19200,e,8,1): No such file or directory)",
         R"(無法開啟 /dev/ttyUSB9 (19200,e,8,1): No such file or directory)"},
        // What a check of the lines found; the holder and the lock file are names kept whole.
        {R"("/dev/ttyUSB0" is there and may be opened (not opened))",
         R"("/dev/ttyUSB0" 存在且可以开启 (未开启))", R"("/dev/ttyUSB0" 存在且可以開啟 (未開啟))"},
        {R"(its line is held by another station: process 4711 (uprovia-cli) on host site-2 (lock "/run/lock/uprovia/a.lock"))",
         R"(线路正由另一个工作站使用: process 4711 (uprovia-cli) on host site-2 (锁定档 "/run/lock/uprovia/a.lock"))",
         R"(線路正由另一個工作站使用: process 4711 (uprovia-cli) on host site-2 (鎖定檔 "/run/lock/uprovia/a.lock"))"},
        {R"(something the table does not know "x")", R"(something the table does not know "x")",
         R"(something the table does not know "x")"},
    };
    for (const Case& detail : cases) {
        const QString english = QString::fromUtf8(detail.english);
        EXPECT_EQ(DetailText(english, kSimplified).toStdString(), detail.simplified);
        EXPECT_EQ(DetailText(english, kTraditional).toStdString(), detail.traditional);
    }
    // English keeps the steps' words, and names the window's field for the runner's option.
    EXPECT_EQ(DetailText(QString::fromUtf8(cases[0].english), kEnglish),
              QString::fromUtf8(cases[0].english));
    EXPECT_TRUE(DetailText(QString::fromUtf8(cases[3].english), kEnglish)
                    .contains(QStringLiteral("failures allowed: 10%")));
}

} // namespace
} // namespace uprovia
