/*
 * Builds the fixed catalogue of simulated device kinds and looks a kind up by its code. BuildKinds
 * creates most kinds through Plain, which fills the fields they share, then overrides single
 * fields for the families that differ. DeviceKinds builds the list once, on first use, into a
 * function-local static, so every pointer FindDeviceKind returns stays valid for the rest of the
 * program. RequestFrameName gives the frame log its names for the request frames.
 */
#include "device_kinds.h"

#include "confirmation_codes.h"

namespace uprovia::devsim {
namespace {

// 0x10000 is the flashEnd of every kind that does not set its own, so such a flash ends at 0xFFFF
// and four hex address digits cover it.
constexpr std::uint32_t k64K = 0x10000;

// Entry requests of the running programs, as the connect recipes send them.
const QList<EntryRequest> kEntryTwiceWindow{{RequestFrame::HtXor, "H{ID2}Zx"},
                                            {RequestFrame::HtXor, "{SHORT}Zx"},
                                            {RequestFrame::SohXor, "Zx"}};
// For running programs that take only the SOH request "Zx", with no ID placeholders.
const QList<EntryRequest> kEntryZx{{RequestFrame::SohXor, "Zx"}};
// For running programs that take either the HT request with the short address or the plain SOH
// "Zx".
const QList<EntryRequest> kEntryShortOrZx{{RequestFrame::HtXor, "{SHORT}Zx"},
                                          {RequestFrame::SohXor, "Zx"}};

// Builds one HT-framed entry, optionally followed by the SOH "Zx" entry. For example,
// Letter("F{ID2}Zx", true) yields two entries and Letter("J{ID2}Zx", false) yields one.
QList<EntryRequest> Letter(const char* htText, bool withZx) {
    QList<EntryRequest> list{{RequestFrame::HtXor, htText}};
    if (withZx) {
        list.append({RequestFrame::SohXor, "Zx"});
    }
    return list;
}

// Entry requests carrying a confirmation code.
constexpr char kEntryWithCode[] = "{ID4}Zx{CODE}";

// Fills the fields the common kinds share: the Plain dialect, 0x200-byte sectors, flash from 0 to
// k64K, 64-byte blocks, 4 address digits, a 13-byte poll reply and the model at character 3. The
// caller supplies the rest.
DeviceKind Plain(const char* code, const char* model, QList<EntryRequest> entries, int runningBaud,
                 int loaderBaud, EraseRule erase, int identLength, int modelWidth) {
    // The braced list is positional and follows DeviceKind's field order. Several neighbouring
    // fields are ints, so reordering that struct would shift values here without a compile error.
    return DeviceKind{code,        model,       std::move(entries),
                      runningBaud, loaderBaud,  LoaderDialect::Plain,
                      erase,       0x200,       0,
                      k64K,        64,          4,
                      13,          identLength, 3,
                      modelWidth};
}

// The append order becomes the order of DeviceKinds. FindDeviceKind returns the first match, so
// every code here appears once, and a repeated code would hide the later kind.
QList<DeviceKind> BuildKinds() {
    QList<DeviceKind> kinds;
    // Poll "A" answered with 13 bytes; identification "B" at character 3.
    const char* firstRow[][2] = {{"36", "QLVXP7-R1"}, {"34", "QLVXN7-R1"}, {"35", "QLVXW7-R1"},
                                 {"39", "QLVXP7-R2"}, {"37", "QLVXN7-R2"}, {"38", "QLVXW7-R2"}};
    // This row erases everything, has a 13-byte identification reply and an 8-character model
    // field.
    for (const auto& row : firstRow) {
        kinds.append(
            Plain(row[0], row[1], kEntryTwiceWindow, 19200, 115200, EraseRule::All, 13, 8));
    }
    const char* readers[][2] = {{"43", "QLVXN3-R1"},
                                {"30", "QLVXN3"},
                                {"31", "QLVXN7"},
                                {"32", "QLVXW7"},
                                {"33", "QLVXP7"}};
    // These erase by sector, with a 21-byte identification reply and a 10-character model.
    for (const auto& row : readers) {
        kinds.append(
            Plain(row[0], row[1], kEntryTwiceWindow, 19200, 115200, EraseRule::Sector, 21, 10));
    }
    // loaderBaud 0 means the loader keeps the running program's 19200.
    kinds.append(Plain("20", "QL920DA-G5KT", {{RequestFrame::SohCrc, "{ID3}Zx"}}, 19200, 0,
                       EraseRule::All, 21, 16));
    kinds.append(Plain("21", "QL920DA-G5R1", {{RequestFrame::SohCrc, "{ID3}Zx"}}, 19200, 0,
                       EraseRule::All, 21, 16));
    // Both requests use the additive-sum frame, and the running program accepts either one.
    const QList<EntryRequest> sumEntries{{RequestFrame::Sum, "KGLZx"},
                                         {RequestFrame::Sum, "CWHZx"}};
    const char* terminals[][2] = {
        {"22", "QL920DA-TZ2B"}, {"23", "QL920DA-TZKT"}, {"24", "QL920DA-TZR1"}};
    for (const auto& row : terminals) {
        kinds.append(Plain(row[0], row[1], sumEntries, 9600, 115200, EraseRule::All, 21, 16));
    }
    kinds.append(Plain("40", "QLVXJ7-CX", kEntryZx, 115200, 115200, EraseRule::Sector, 21, 10));
    kinds.append(Plain("41", "QLVXCZ-R1", kEntryZx, 115200, 0, EraseRule::Sector, 21, 10));
    kinds.append(Plain("42", "QLVXCZ-CX", kEntryZx, 115200, 0, EraseRule::Sector, 21, 10));
    kinds.append(Plain("70", "PWLINK-V", Letter("F{ID2}Zx", true), 19200, 115200, EraseRule::Sector,
                       21, 10));
    kinds.append(
        Plain("71", "PWLINK-W", Letter("F{ID2}Zx", true), 19200, 115200, EraseRule::All, 21, 10));
    kinds.append(
        Plain("72", "PWREP-3", Letter("X{ID2}Zx", true), 19200, 115200, EraseRule::Sector, 21, 10));
    const char* gates[][3] = {{"50", "QLVXG7", "J{ID2}Zx"}, {"51", "QLVXG7-R1", "J{ID2}Zx"},
                              {"54", "QLVXH7", "I{ID2}Zx"}, {"55", "QLVXH7-R1", "I{ID2}Zx"},
                              {"56", "QLVXH8", "I{ID2}Zx"}, {"57", "QLVXH8-R1", "I{ID2}Zx"}};
    // Only the entry request's letter differs between these rows, and none of them takes the extra
    // SOH "Zx".
    for (const auto& row : gates) {
        DeviceKind kind =
            Plain(row[0], row[1], Letter(row[2], false), 19200, 115200, EraseRule::Sector, 21, 10);
        // flashEnd stays k64K, so this flash spans 0x1100 to 0xFFFF.
        kind.flashBase = 0x1100;
        kinds.append(kind);
    }
    // The 468 family: 5-digit addresses from 0x3100 for "80" and "81", 1 KiB sectors for the rest.
    // The third column says whether the running program also takes the short-address request.
    const char* wide[][3] = {{"80", "QLVX468-3D", "z"}, {"81", "QLVX468-3Y", "s"}};
    for (const auto& row : wide) {
        // The row's third column picks the entries: 's' selects kEntryShortOrZx and 'z' selects
        // kEntryZx.
        DeviceKind kind = Plain(row[0], row[1], row[2][0] == 's' ? kEntryShortOrZx : kEntryZx,
                                115200, 0, EraseRule::Sector, 21, 9);
        kind.flashBase = 0x3100;
        // 0x3100 + 1436 * 64 = 0x3100 + 0x16700 = 0x19800. The end lies past 64K, which is why
        // five address digits are needed.
        kind.flashEnd = 0x3100 + 1436 * 64;
        kind.addressDigits = 5;
        kinds.append(kind);
    }
    const char* narrow[][3] = {{"82", "QLVX468-3F", "z"},
                               {"83", "QLVX468-3K", "s"},
                               {"87", "KT550", "z"},
                               {"84", "QLVX468-RZ3", "z"}};
    for (const auto& row : narrow) {
        DeviceKind kind = Plain(row[0], row[1], row[2][0] == 's' ? kEntryShortOrZx : kEntryZx,
                                19200, 0, EraseRule::Sector, 21, 9);
        // With base 0 and end k64K, 0x400-byte sectors give 64 sectors.
        kind.sectorSize = 0x400;
        kinds.append(kind);
    }
    // The {CODE} in kEntryWithCode is filled with kEntryCode90.
    kinds.append(Plain("90", "PWGPRS-2", {{RequestFrame::SohCrc, kEntryWithCode, kEntryCode90}},
                       19200, 0, EraseRule::Sector, 21, 10));
    // The link unit: HT requests with the short address, 256-byte blocks.
    kinds.append(DeviceKind{"75", "QLLINK", kEntryShortOrZx, 19200, 0, LoaderDialect::Short,
                            EraseRule::Sector, 0x200, 0, k64K, 256, 4, 17, 25, 7, 6});
    // Controllers with the device ID text in front of every command and ETX replies.
    const char* controllers[][2] = {{"13", "QL300GA2"},    {"14", "QL300GA4"},
                                    {"11", "QL310GA2-G4"}, {"12", "QL310GA4-G4"},
                                    {"15", "QL310GA2-G2"}, {"16", "QL310GA4-G2"}};
    // These use the IdEtx dialect with 256-byte blocks, a 17-byte poll reply and a 25-byte
    // identification. The model starts at character 7 and is 11 characters wide.
    for (const auto& row : controllers) {
        kinds.append(DeviceKind{row[0],
                                row[1],
                                {{RequestFrame::SohCrc, kEntryWithCode, kEntryCode11}},
                                19200,
                                0,
                                LoaderDialect::IdEtx,
                                EraseRule::Sector,
                                0x200,
                                0,
                                k64K,
                                256,
                                4,
                                17,
                                25,
                                7,
                                11});
    }
    // The CRC controller: its entry reply is its identification; it writes without erasing.
    kinds.append(DeviceKind{"10",
                            "QL310GA-G5",
                            {{RequestFrame::SohCrc, kEntryWithCode, kEntryCode10}},
                            19200,
                            0,
                            LoaderDialect::Crc,
                            EraseRule::None,
                            0x200,
                            0,
                            k64K,
                            512,
                            4,
                            29,
                            29,
                            8,
                            16});
    return kinds;
}

} // namespace

// A value outside the four enumerators falls past the switch and returns an empty name.
const char* RequestFrameName(RequestFrame frame) {
    switch (frame) {
    case RequestFrame::SohXor:
        return "SohXor";
    case RequestFrame::HtXor:
        return "HtXor";
    case RequestFrame::SohCrc:
        return "SohCrc";
    case RequestFrame::Sum:
        return "Sum";
    }
    return "";
}

const QList<DeviceKind>& DeviceKinds() {
    // Built on the first call only, so the list and its addresses never change afterwards.
    static const QList<DeviceKind> kinds = BuildKinds();
    return kinds;
}

// A linear scan comparing whole byte strings, so "075" or "7" does not find "75". It returns
// nullptr when no kind has that code.
const DeviceKind* FindDeviceKind(QByteArrayView code) {
    for (const DeviceKind& kind : DeviceKinds()) {
        if (code == QByteArrayView(kind.code)) {
            return &kind;
        }
    }
    return nullptr;
}

} // namespace uprovia::devsim
