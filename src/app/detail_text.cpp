/*
 * Rewords an English detail into the chosen language by running each phrase of kPhrases over it as
 * a regular-expression replacement, in table order. Quoted texts are first swapped for markers
 * \x01N\x02, N being the quote's place, so no pattern can rewrite them; after the last phrase the
 * markers are swapped back for the quotes exactly as they came. A phrase's pattern may capture a
 * marker and move it, and the quote then lands where the marker went. Each phrase sees the text as
 * the earlier ones left it, which is why the table's order matters.
 */
#include "app/detail_text.h"

#include "station/text_table.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace uprovia {

namespace {

// One phrase: the English as the station writes it (a pattern, quoted parts already taken out
// as \x01N\x02), and what replaces it in each language (\\1 ... : the pattern's captures).
struct Phrase {
    // A pattern, not plain text: parentheses, dots and brackets meant literally are escaped, and ^
    // and $ tie a phrase to the start or end of the whole detail, as no multiline option is set.
    const char* english;
    // One replacement per language index; \\1, \\2 and so on stand for the pattern's captures, so
    // numbers, names and markers pass through to the place each language puts them.
    std::array<const char*, kLanguageCount> shown;
};

// Longer phrases before the shorter ones they contain ("erase before block" before "block").
constexpr Phrase kPhrases[] = {
    // Devices a rule of the run kept back.
    {R"(^not started: (.+) failed first \((?:--max-failed 0|--stop-on-failure)\)$)",
     {"not started: \\1 failed first (failures allowed: 0)", "未启动: \\1 先失败 (允许失败数: 0)",
      "未啟動: \\1 先失敗 (允許失敗數: 0)"}},
    {R"(^not started: (\d+) devices were not upgraded, more than the (\d+) that --max-failed (\S+) allows \(the first: (.+)\)$)",
     {"not started: \\1 devices were not upgraded, more than the \\2 allowed (failures allowed: "
      "\\3; the first: \\4)",
      "未启动: 已有 \\1 台装置未更新, 超过允许的 \\2 台 (允许失败数: \\3; 第一台: \\4)",
      "未啟動: 已有 \\1 台裝置未更新, 超過允許的 \\2 台 (允許失敗數: \\3; 第一台: \\4)"}},
    {R"(^not started: the canary \(the first (\d+) targets\) was not all upgraded: (.+) was not \(--canary \d+\)$)",
     {"not started: the canary devices (the first \\1 targets) were not all upgraded: \\2 was "
      "not",
      "未启动: 先行装置 (前 \\1 个目标) 未全部更新: \\2 未更新",
      "未啟動: 先行裝置 (前 \\1 個目標) 未全部更新: \\2 未更新"}},

    // Where a step stood.
    {R"(recipe (\S+) step (\d+) \(([^)]*)\))",
     {"recipe \\1 step \\2 (\\3)", "进入程序 \\1 第 \\2 步 (\\3)", "進入程序 \\1 第 \\2 步 (\\3)"}},
    {R"(erase before block (\d+) at (0x[0-9A-Fa-f]+))",
     {"erase before block \\1 at \\2", "区块 \\1 (\\2) 前的抹除", "區塊 \\1 (\\2) 前的抹除"}},
    {R"(read of block (\d+) at (0x[0-9A-Fa-f]+))",
     {"read of block \\1 at \\2", "区块 \\1 (\\2) 的读回", "區塊 \\1 (\\2) 的讀回"}},
    {R"(block (\d+) at (0x[0-9A-Fa-f]+))",
     {"block \\1 at \\2", "区块 \\1 (\\2)", "區塊 \\1 (\\2)"}},
    {R"(before the first request)", {"before the first request", "第一个请求前", "第一個請求前"}},
    {R"(opening of programming)", {"opening of programming", "烧录的开始", "燒錄的開始"}},
    {R"(opening of the read-back)", {"opening of the read-back", "读回的开始", "讀回的開始"}},
    {R"(identify request)", {"identify request", "识别请求", "識別請求"}},
    {R"(run command)", {"run command", "执行命令", "執行命令"}},
    {R"(, attempt (\d+): )", {", attempt \\1: ", ", 第 \\1 次: ", ", 第 \\1 次: "}},

    // What an exchange met.
    {R"(no (\d+)-byte reply to (\S+) on (.+?) after (\d+) attempts; the last: )",
     {"no \\1-byte reply to \\2 on \\3 after \\4 attempts; the last: ",
      "\\3 上试了 \\4 次, 没有对 \\2 的 \\1 位元组回应; 最后一次: ",
      "\\3 上試了 \\4 次, 沒有對 \\2 的 \\1 位元組回應; 最後一次: "}},
    {R"(a reply of (\d+) bytes where (\d+) are expected)",
     {"a reply of \\1 bytes where \\2 are expected", "回应 \\1 位元组, 应为 \\2 位元组",
      "回應 \\1 位元組, 應為 \\2 位元組"}},
    {R"(a reply of (\d+) bytes)", {"a reply of \\1 bytes", "回应 \\1 位元组", "回應 \\1 位元組"}},
    {R"(reply too short: (\d+) of (\d+) characters of the block)",
     {"reply too short: \\1 of \\2 characters of the block",
      "回应太短: 区块 \\2 个字元只收到 \\1 个", "回應太短: 區塊 \\2 個字元只收到 \\1 個"}},
    {R"(reply accepted)", {"reply accepted", "回应已接受", "回應已接受"}},
    {R"(time-out after (\d+) ms)", {"time-out after \\1 ms", "\\1 ms 后逾时", "\\1 ms 後逾時"}},
    {R"(bad check digits)", {"bad check digits", "检查码错误", "檢查碼錯誤"}},
    {R"(reply too short)", {"reply too short", "回应太短", "回應太短"}},
    {R"(link failed)", {"link failed", "连线失败", "連線失敗"}},
    {R"(reads back different at character (\d+) of (\d+) \(the byte at (0x[0-9A-Fa-f]+)\): expected (\S+), got (\S+))",
     {"reads back different at character \\1 of \\2 (the byte at \\3): expected \\4, got \\5",
      "读回不同, 在 \\2 个字元中的第 \\1 个 (位址 \\3 的位元组): 应为 \\4, 读到 \\5",
      "讀回不同, 在 \\2 個字元中的第 \\1 個 (位址 \\3 的位元組): 應為 \\4, 讀到 \\5"}},

    // The model check.
    {R"(the device reports the model (\S+) where the file's header has (\S+))",
     {"the device reports the model \\1 where the file's header has \\2",
      "装置回报型号 \\1, 而档案标头为 \\2", "裝置回報型號 \\1, 而檔案標頭為 \\2"}},
    {R"(the device's model is the file's followed by (\S+))",
     {"the device's model is the file's followed by \\1", "装置型号是档案型号后面多了 \\1",
      "裝置型號是檔案型號後面多了 \\1"}},
    {R"(the file's model is the device's followed by (\S+))",
     {"the file's model is the device's followed by \\1", "档案型号是装置型号后面多了 \\1",
      "檔案型號是裝置型號後面多了 \\1"}},
    {R"(they differ in spaces only)",
     {"they differ in spaces only", "两者只差在空格", "兩者只差在空格"}},

    // The link and the file.
    {R"((\S+) at (\d+,[A-Za-z],\d,[\d.]+))", {"\\1 at \\2", "\\1 (\\2)", "\\1 (\\2)"}},
    {R"(^cannot open (.+?)(: |$))", {"cannot open \\1\\2", "无法开启 \\1\\2", "無法開啟 \\1\\2"}},
    {R"( \(on (.+)\)$)", {" (on \\1)", " (经由 \\1)", " (經由 \\1)"}},
    {R"(the firmware file's header is now (\S+), not the (\S+) read when the file was selected: its image is not sent)",
     {"the firmware file's header is now \\1, not the \\2 read when the file was selected: its "
      "image is not sent",
      "韧体档案的标头现在是 \\1, 不是选择档案时读到的 \\2: 不传送它的映像",
      "韌體檔案的標頭現在是 \\1, 不是選擇檔案時讀到的 \\2: 不傳送它的映像"}},
    {R"(the firmware file cannot be opened or read)",
     {"the firmware file cannot be opened or read", "无法开启或读取韧体档案",
      "無法開啟或讀取韌體檔案"}},
    {R"(the firmware file has no image bytes to send)",
     {"the firmware file has no image bytes to send", "韧体档案没有可传送的映像资料",
      "韌體檔案沒有可傳送的映像資料"}},
    // What a check of the lines found, and a line another station holds.
    {R"(^connected and closed$)", {"connected and closed", "已连线并关闭", "已連線並關閉"}},
    {R"((\S+) is there and may be opened \(not opened\))",
     {"\\1 is there and may be opened (not opened)", "\\1 存在且可以开启 (未开启)",
      "\\1 存在且可以開啟 (未開啟)"}},
    {R"(no such port: (\S+))", {"no such port: \\1", "没有这个连接阜: \\1", "沒有這個連接阜: \\1"}},
    {R"((\S+) is not a serial device)",
     {"\\1 is not a serial device", "\\1 不是串列装置", "\\1 不是串列裝置"}},
    {R"(its line is held by another station: (.+) \(lock (\S+)\))",
     {"its line is held by another station: \\1 (lock \\2)",
      "线路正由另一个工作站使用: \\1 (锁定档 \\2)", "線路正由另一個工作站使用: \\1 (鎖定檔 \\2)"}},
    // A targets file's lines.
    {R"(unknown key (\S+) \(port, tcp, id, line and name are known\))",
     {"unknown key \\1 (port, tcp, id, line and name are known)",
      "不认识的键 \\1 (认识的是 port, tcp, id, line 与 name)",
      "不認識的鍵 \\1 (認識的是 port, tcp, id, line 與 name)"}},
    {R"(the name's quote does not close: name=(\x01\d+\x02))",
     {"the name's quote does not close: name=\\1", "名称的引号没有结束: name=\\1",
      "名稱的引號沒有結束: name=\\1"}},
    {R"(the quoted name is followed by (\S+) without a blank)",
     {"the quoted name is followed by \\1 without a blank",
      "引号内的名称后面紧接着 \\1, 中间没有空白", "引號內的名稱後面緊接著 \\1, 中間沒有空白"}},
    {R"((\S+) needs a value: name=\.\.\. or name=(\x01\d+\x02))",
     {"\\1 needs a value: name=... or name=\\2", "\\1 需要一个值: name=... 或 name=\\2",
      "\\1 需要一個值: name=... 或 name=\\2"}},
    {R"((\x01\d+\x02) is given twice)", {"\\1 is given twice", "\\1 给了两次", "\\1 給了兩次"}},
    {R"((\S+) needs a value: (\S+)=\.\.\.)",
     {"\\1 needs a value: \\2=...", "\\1 需要一个值: \\2=...", "\\1 需要一個值: \\2=..."}},
    {R"(ID (\S+) is not a number from 0 to 9999 or a list such as 1,4,10-20: )",
     {"ID \\1 is not a number from 0 to 9999 or a list such as 1,4,10-20: ",
      "ID \\1 不是 0 至 9999 的数字, 也不是像 1,4,10-20 的清单: ",
      "ID \\1 不是 0 至 9999 的數字, 也不是像 1,4,10-20 的清單: "}},
    {R"((\S+) is not an ID from 0 to 9999 or a range such as 10-20)",
     {"\\1 is not an ID from 0 to 9999 or a range such as 10-20",
      "\\1 不是 0 至 9999 的 ID, 也不是像 10-20 的范围",
      "\\1 不是 0 至 9999 的 ID, 也不是像 10-20 的範圍"}},
    {R"((\S+) is not a line-settings text such as 19200,e,8,1)",
     {"\\1 is not a line-settings text such as 19200,e,8,1", "\\1 不是像 19200,e,8,1 的线路设定",
      "\\1 不是像 19200,e,8,1 的線路設定"}},
    {R"(give exactly one link: port=NAME or tcp=HOST\[:PORT\])",
     {"give exactly one link: port=NAME or tcp=HOST[:PORT]",
      "请只给一个连线: port=NAME 或 tcp=HOST[:PORT]",
      "請只給一個連線: port=NAME 或 tcp=HOST[:PORT]"}},
    {R"( is given twice \(first at (.+)\)$)",
     {" is given twice (first at \\1)", " 重复了 (第一次在 \\1)", " 重複了 (第一次在 \\1)"}},

    // A row of the list the run would refuse.
    {R"(kind (\S+) cannot share a line: its loader-entry requests do not all carry the device ID, so every device of the kind on the line would switch into its loader; give each device a port or address of its own)",
     {"kind \\1 cannot share a line: its loader-entry requests do not all carry the device ID, "
      "so every device of the kind on the line would switch into its loader; give each device a "
      "port or address of its own",
      "种类 \\1 不能共用线路: 它的进入载入程式请求不全带装置编号, 线路上这个种类的每台装置都会进入"
      "载入程式; 请给每台装置自己的连接阜或网路地址",
      "種類 \\1 不能共用線路: 它的進入載入程式請求不全帶裝置編號, 線路上這個種類的每台裝置都會進入"
      "載入程式; 請給每台裝置自己的連接阜或網路位址"}},
    {R"(IDs (\d+) and (\d+) cannot share a line: the entry requests of kind (\S+) carry only the last (\d+) digits of the ID)",
     {"IDs \\1 and \\2 cannot share a line: the entry requests of kind \\3 carry only the last "
      "\\4 digits of the ID",
      "编号 \\1 与 \\2 不能共用线路: 种类 \\3 的进入请求只带编号的最后 \\4 位",
      "編號 \\1 與 \\2 不能共用線路: 種類 \\3 的進入請求只帶編號的最後 \\4 位"}},
    {R"(^the (\S+) is reached over a serial port only$)",
     {"the \\1 is reached over a serial port only", "\\1 只能经由串列连接阜连线",
      "\\1 只能經由串列連接阜連線"}},
    {R"(^ID (\d+) on (.+) is given twice \(first at row (\d+)\)$)",
     {"ID \\1 on \\2 is given twice (first at row \\3)",
      "\\2 上的编号 \\1 重复了 (第一次在第 \\3 列)",
      "\\2 上的編號 \\1 重複了 (第一次在第 \\3 列)"}},
    {R"(^no serial port named$)",
     {"no serial port named", "没有指定串列连接阜", "沒有指定串列連接阜"}},
    {R"((\S+) are not line settings such as 19200,e,8,1)",
     {"\\1 are not line settings such as 19200,e,8,1", "\\1 不是像 19200,e,8,1 的通讯设定",
      "\\1 不是像 19200,e,8,1 的通訊設定"}},
    {R"(^IDs: )", {"IDs: ", "装置编号: ", "裝置編號: "}},

    {R"(the step ended with an error: )",
     {"the step ended with an error: ", "步骤因错误而结束: ", "步驟因錯誤而結束: "}},
};

// Quoted texts ("..." with \" inside) are the device's or the file's: set aside, put back after.
const QRegularExpression& Quoted() {
    // A double quote, then any characters but a quote or backslash, or a backslash with whatever
    // follows it, then a closing quote: in "say \"hi\"" the escaped inner quotes do not end the
    // match. A quote that never closes matches nothing, and its text stays open to the phrases.
    // Compiled once, on first use.
    static const QRegularExpression quoted(QStringLiteral(R"("(?:[^"\\]|\\.)*")"));
    return quoted;
}

} // namespace

QString DetailText(const QString& detail, int languageIndex) {
    // An empty detail or a language index outside the table comes back unchanged, so shown is
    // never indexed out of range.
    if (detail.isEmpty() || languageIndex < 0 || languageIndex >= kLanguageCount) {
        return detail;
    }
    QStringList quoted;
    QString text;
    qsizetype from = 0;
    for (auto match = Quoted().globalMatch(detail); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        // The text between the end of the previous quote and the start of this one.
        text += detail.mid(from, found.capturedStart() - from);
        // N is the index this quote takes once appended below: 'got "AB" and "CD"' becomes got
        // \x010\x02 and \x011\x02.
        text += QChar(0x01) + QString::number(quoted.size()) + QChar(0x02);
        // The whole match, quote marks included, so the marks come back with the text.
        quoted << found.captured();
        from = found.capturedEnd();
    }
    // The rest after the last quote, or the whole detail when it has none.
    text += detail.mid(from);

    // Compiled once, on the first call, in the table's order, so patterns[index] is the pattern of
    // kPhrases[index].
    static const auto patterns = [] {
        std::vector<QRegularExpression> compiled;
        for (const Phrase& phrase : kPhrases) {
            compiled.emplace_back(QString::fromUtf8(phrase.english));
        }
        return compiled;
    }();
    // Each phrase replaces all its matches across the whole text. Shorter phrases come later: for
    // Chinese, 'erase before block 3 at 0x100' first becomes 区块 3 (0x100) 前的抹除, and the plain
    // block phrase finds no 'block 3 at' left to take; in the English column the longer phrase
    // leaves the words as they were and the shorter one rewrites them to themselves.
    for (std::size_t index = 0; index < std::size(kPhrases); ++index) {
        text.replace(
            patterns[index],
            QString::fromUtf8(kPhrases[index].shown[static_cast<std::size_t>(languageIndex)]));
    }

    // Only the markers: \x01, the digits, \x02; the digits are captured as the quote's index.
    static const QRegularExpression token(QStringLiteral("\x01(\\d+)\x02"));
    QString shown;
    from = 0;
    for (auto match = token.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        shown += text.mid(from, found.capturedStart() - from);
        // QList::value gives an empty string for an index it does not hold, so a marker with no
        // matching quote is dropped.
        shown += quoted.value(found.captured(1).toInt());
        from = found.capturedEnd();
    }
    // The text after the last marker, or all of it when there was none.
    return shown + text.mid(from);
}

} // namespace uprovia
