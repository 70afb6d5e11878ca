/*
 * Holds every text the program shows, in three languages, as one constant table of UTF-8 literals,
 * and converts a single cell to a QString when asked. A text is found by row number and language
 * index: the TextRow constants in text_rows.h and the front ends pass a row, and TextTable returns
 * that row's text in the chosen column, or an empty string for any index outside the table.
 * LanguageName and LanguageIndexFromName turn a language index into a name and back, and both fall
 * back to English for anything they do not recognise. The only data here is constant, so calls
 * share no state that changes.
 */
#include "station/text_table.h"

#include <array>

namespace uprovia {

namespace {

// The texts as UTF-8; each call converts the one asked for.
using Row = std::array<const char*, kLanguageCount>;

constexpr std::array<Row, kTextRows> kRows{{
    /*  0 */ Row{"Uprovia D0580", "Uprovia D0580", "Uprovia D0580"},
    /*  1 */ Row{"Select firmware file", "选择韧体档案", "選擇韌體檔案"},
    /*  2 */ Row{"&Language", "语言(&Language)", "語言(&Language)"},
    /*  3 */ Row{"&File", "档案(&F)", "檔案(&F)"},
    /*  4 */ Row{"&Setup", "设定(&S)", "設定(&S)"},
    /*  5 */ Row{"&About", "关于(&A)", "關於(&A)"},
    /*  6 */ Row{"About", "关于", "關於"},
    /*  7 */ Row{"E&xit", "离开(&x)", "離開(&x)"},
    /*  8 */ Row{"&English", "&Simplified Chinese(简体)", "&Traditional Chinese(繁體)"},
    /*  9 */ Row{"Load firmware file error!", "载入韧体档案错误!", "載入韌體檔案錯誤!"},
    /* 10 */ Row{"Open communication port error!", "开启通讯阜错误!", "開啟通訊阜錯誤!"},
    /* 11 */ Row{"Connect device", "连线装置", "連線裝置"},
    /* 12 */ Row{"Connecting device ...", "连线装置中 ...", "連線裝置中 ..."},
    /* 13 */ Row{"Connect device error!", "连线装置错误!", "連線裝置錯誤!"},
    /* 14 */ Row{"Connect device ok.", "连线装置完成.", "連線裝置完成."},
    /* 15 */ Row{"Firmware file type error!", "韧体档案格式错误!", "韌體檔案格式錯誤!"},
    /* 16 */ Row{"Programming ...", "烧录载入中 ...", "燒錄載入中 ..."},
    /* 17 */ Row{"Program/Download error!", "烧录载入错误!", "燒錄載入錯誤!"},
    /* 18 */ Row{"Program/Download ok.", "烧录载入完成.", "燒錄載入完成."},
    /* 19 */ Row{"Verifying ...", "检查中 ...", "檢查中 ..."},
    /* 20 */ Row{"Verify error!", "检查错误!", "檢查錯誤!"},
    /* 21 */ Row{"Verify ok.", "检查完成.", "檢查完成."},
    /* 22 */ Row{"Upgrading ...", "更新中 ...", "更新中 ..."},
    /* 23 */ Row{"Upgrade ok.", "更新完成.", "更新完成."},
    /* 24 */ Row{"Executing program ...", "执行程式中 ...", "執行程式中 ..."},
    /* 25 */ Row{"Execute program ok.", "执行程式完成.", "執行程式完成."},
    /* 26 */ Row{"Execute program error!", "执行程式错误!", "執行程式錯誤!"},
    /* 27 */ Row{"1. &Select firmware file", "1. 选择韧体档案(&S)", "1. 選擇韌體檔案(&S)"},
    /* 28 */ Row{"2. &Connect device", "2. 连线装置(&C)", "2. 連線裝置(&C)"},
    /* 29 */ Row{"3. &Upgrade", "3. 更新(&U)", "3. 更新(&U)"},
    /* 30 */ Row{"4. &Execute", "4. 执行(&E)", "4. 執行(&E)"},
    /* 31 */ Row{"Device", "装置", "裝置"},
    /* 32 */ Row{"COM", "串列", "串列"},
    /* 33 */ Row{"NET", "网路", "網路"},
    /* 34 */ Row{"Speed:", "速率:", "速率:"},
    /* 35 */ Row{"Port:", "连接阜:", "連接阜:"},
    /* 36 */ Row{"Note !", "注意!", "注意!"},
    /* 37 */
    Row{"Upgrading the firmware of the Product will lost some data on the Product. To ensure data "
        "security, it is recommended that you back up your data before update.",
        "注意：更新产品韧体会影响产品上的部分资料，为确保资料安全，建议您在更新韧体前先备份您的资料"
        "。",
        "注意：更新產品韌體會影響產品上的部分資料，為確保資料安全，建議您在更新韌體前先備份您的資料"
        "。"},
    /* 38 */
    Row{"This upgrade tool support: QL310GA, QL300GA, QL920DA, QLVXN7, QLVXP7, QLVXW7, QLVXG7, "
        "QLVXH7, QLVXH8, PWLINK, PWREP, QLVXJ7-CX.",
        "本更新软体支援: QL310GA, QL300GA, QL920DA, QLVXN7, QLVXP7, QLVXW7, QLVXG7, QLVXH7, "
        "QLVXH8, PWLINK, PWREP, QLVXJ7-CX。",
        "本更新軟體支援: QL310GA, QL300GA, QL920DA, QLVXN7, QLVXP7, QLVXW7, QLVXG7, QLVXH7, "
        "QLVXH8, PWLINK, PWREP, QLVXJ7-CX。"},

    // Added texts, not among the original rows.
    /* 39 */ Row{"Wait for the step to end", "请等待步骤结束", "請等待步驟結束"},
    /* 40 */
    Row{"The record of this step could not be written to the report file!",
        "此步骤的记录无法写入报告文件！", "此步驟的記錄無法寫入報告檔案！"},
    // Added texts: the several-devices window.
    /* 41 */ Row{"&Several devices ...", "多台装置(&S) ...", "多台裝置(&S) ..."},
    /* 42 */ Row{"Several devices", "多台装置", "多台裝置"},
    /* 43 */ Row{"Target", "目标", "目標"},
    /* 44 */ Row{"ID", "编号", "編號"},
    /* 45 */ Row{"Model", "型号", "型號"},
    /* 46 */ Row{"State", "状态", "狀態"},
    /* 47 */ Row{"Result", "结果", "結果"},
    /* 48 */ Row{"Retries E/P/V", "重试 E/P/V", "重試 E/P/V"},
    /* 49 */ Row{"Seconds", "秒数", "秒數"},
    /* 50 */ Row{"Port or address", "连接阜或地址", "連接阜或位址"},
    /* 51 */ Row{"Device IDs", "装置编号", "裝置編號"},
    /* 52 */ Row{"Line settings", "通讯设定", "通訊設定"},
    /* 53 */ Row{"Refused because", "拒绝原因", "拒絕原因"},
    /* 54 */ Row{"Add port", "加入连接阜", "加入連接阜"},
    /* 55 */ Row{"Add address", "加入网路地址", "加入網路位址"},
    /* 56 */ Row{"Remove", "移除", "移除"},
    /* 57 */ Row{"&Import ...", "汇入(&I) ...", "匯入(&I) ..."},
    /* 58 */ Row{"Export ...", "汇出 ...", "匯出 ..."},
    /* 59 */ Row{"S&tart", "开始(&T)", "開始(&T)"},
    /* 60 */ Row{"Sto&p", "停止(&P)", "停止(&P)"},
    /* 61 */ Row{"&Run the failed again", "重新执行失败的(&R)", "重新執行失敗的(&R)"},
    /* 62 */ Row{"Open folder", "开启资料夹", "開啟資料夾"},
    /* 63 */ Row{"Report: %1", "记录: %1", "記錄: %1"},
    /* 64 */ Row{"No report is written", "不写入记录", "不寫入記錄"},
    /* 65 */ Row{"Kind %1", "种类 %1", "種類 %1"},
    /* 66 */ Row{"waiting", "等待中", "等待中"},
    /* 67 */ Row{"connecting", "连线中", "連線中"},
    /* 68 */ Row{"programming %1/%2", "烧录中 %1/%2", "燒錄中 %1/%2"},
    /* 69 */ Row{"verifying %1/%2", "检查中 %1/%2", "檢查中 %1/%2"},
    /* 70 */ Row{"starting", "启动中", "啟動中"},
    /* 71 */ Row{"done", "完成", "完成"},
    /* 72 */ Row{"failed", "失败", "失敗"},
    /* 73 */ Row{"not run", "未执行", "未執行"},
    /* 74 */ Row{"stopped", "已停止", "已停止"},
    /* 75 */
    Row{"Upgraded %1, failed %2, stopped %3, not run %4, running %5, waiting %6, %7 s",
        "已更新 %1, 失败 %2, 已停止 %3, 未执行 %4, 进行中 %5, 等待中 %6, %7 秒",
        "已更新 %1, 失敗 %2, 已停止 %3, 未執行 %4, 進行中 %5, 等待中 %6, %7 秒"},
    /* 76 */
    Row{"A run of several devices is on: wait for it or stop it",
        "多台装置更新进行中: 请等待或停止", "多台裝置更新進行中: 請等待或停止"},
    /* 77 */
    Row{"Stopping: the window closes when every device has ended", "停止中: 所有装置结束后关闭视窗",
        "停止中: 所有裝置結束後關閉視窗"},
    /* 78 */
    Row{"Some rows are refused: see the reason beside them", "部分项目被拒绝: 请看旁边的原因",
        "部分項目被拒絕: 請看旁邊的原因"},
    /* 79 */
    Row{"Wait for the step in the main window to end", "请等待主视窗的步骤结束",
        "請等待主視窗的步驟結束"},
    /* 80 */ Row{"Not run", "未执行", "未執行"},
    /* 81 */ Row{"Stopped", "已停止", "已停止"},
    /* 82 */
    Row{"Add a port or an address first", "请先加入连接阜或网路地址", "請先加入連接阜或網路位址"},
    /* 83 */ Row{"Its line stopped: %1", "线路已停止: %1", "線路已停止: %1"},
    /* 84 */ Row{"Select a firmware file first", "请先选择韧体档案", "請先選擇韌體檔案"},
    /* 85 */
    Row{"The report file cannot be opened for appending, so the station does not start: it "
        "keeps a record of every device it touches.",
        "无法开启报告档案以附加记录, 工作站不启动: 它须记录每台处理过的装置。",
        "無法開啟報告檔案以附加記錄, 工作站不啟動: 它須記錄每台處理過的裝置。"},
    /* 86 */
    Row{"Devices are being upgraded. Stop them and close the window once every device has ended "
        "with its record?",
        "装置更新中。要停止并在每台装置结束且记录后关闭视窗吗?",
        "裝置更新中。要停止並在每台裝置結束且記錄後關閉視窗嗎?"},
    /* 87 */
    Row{"The firmware file was not recognised: %1", "无法辨识韧体档案: %1", "無法辨識韌體檔案: %1"},
    /* 88 */
    Row{"No file manager opened the folder %1", "没有档案管理员能开启资料夹 %1",
        "沒有檔案管理員能開啟資料夾 %1"},
    /* 89 */ Row{"E&xport results ...", "汇出结果(&X) ...", "匯出結果(&X) ..."},
    /* 90 */ Row{"Detail", "详细", "詳細"},
    /* 91 */ Row{"Failed only", "只显示失败", "只顯示失敗"},
    /* 92 */ Row{"In loader only", "只显示在载入程式中", "只顯示在載入程式中"},
    /* 93 */
    Row{"The list has %1 rows. Add the targets of %2 after them, or replace them?",
        "清单已有 %1 列。要将 %2 的目标加在其后, 还是取代它们?",
        "清單已有 %1 列。要將 %2 的目標加在其後, 還是取代它們?"},
    /* 94 */ Row{"Failures allowed:", "允许失败数:", "允許失敗數:"},
    /* 95 */ Row{"Canary devices:", "先行装置数:", "先行裝置數:"},
    /* 96 */ Row{"Label:", "标签:", "標籤:"},
    /* 97 */
    Row{"Failures allowed: \"%1\" is neither a number of devices (3) nor a percentage of the "
        "targets (10%, 0 to 100)",
        "允许失败数: \"%1\" 既不是装置数量 (3) 也不是目标的百分比 (10%, 0 至 100)",
        "允許失敗數: \"%1\" 既不是裝置數量 (3) 也不是目標的百分比 (10%, 0 至 100)"},
    /* 98 */
    Row{"Canary devices: \"%1\" is not a number of targets from 1 up",
        "先行装置数: \"%1\" 不是 1 以上的目标数量", "先行裝置數: \"%1\" 不是 1 以上的目標數量"},
    /* 99 */
    Row{"ID %1 may still be in its loader: run it again on its own, or power it off and on",
        "ID %1 可能仍在载入程式中: 请单独再执行它一次, 或将它断电后再开机",
        "ID %1 可能仍在載入程式中: 請單獨再執行它一次, 或將它斷電後再開機"},
    /* 100 */
    Row{"Its line stopped after ID %1, its first failure (failures allowed: 0)",
        "线路在 ID %1 第一次失败后停止 (允许失败数: 0)",
        "線路在 ID %1 第一次失敗後停止 (允許失敗數: 0)"},
    // Added texts: the several-devices window's check of the lines, a run that sends nothing.
    /* 101 */ Row{"&Check lines", "检测线路(&C)", "檢測線路(&C)"},
    /* 102 */
    Row{"Checking the lines: nothing is sent to any device", "检测线路中: 不传送任何资料给装置",
        "檢測線路中: 不傳送任何資料給裝置"},
    /* 103 */ Row{"reachable: %1", "可以连线: %1", "可以連線: %1"},
    /* 104 */ Row{"not reachable: %1", "无法连线: %1", "無法連線: %1"},
    /* 105 */
    Row{"Checked: %1 of %2 lines reachable; nothing was sent to a device",
        "检测完成: %2 条线路中 %1 条可以连线; 未传送任何资料给装置",
        "檢測完成: %2 條線路中 %1 條可以連線; 未傳送任何資料給裝置"},
    // Added texts: what the station knows of a device it did not upgrade, before its detail.
    /* 106 */
    Row{"In its loader, erased: it needs another upgrade. %1",
        "仍在载入程式中, 已抹除: 需要再次更新。%1", "仍在載入程式中, 已抹除: 需要再次更新。%1"},
    /* 107 */ Row{"In its loader. %1", "仍在载入程式中。%1", "仍在載入程式中。%1"},
    /* 108 */
    Row{"Sent back to the firmware it had. %1", "已送回原有的韧体。%1", "已送回原有的韌體。%1"},
    // Added texts: the verdict of a run of several devices.
    /* 109 */
    Row{"Run ok: every device is upgraded, or was already", "执行完成: 每个装置都已更新",
        "執行完成: 每個裝置都已更新"},
    /* 110 */
    Row{"Run failed: not every device is upgraded", "执行失败: 并非每个装置都已更新",
        "執行失敗: 並非每個裝置都已更新"},
    /* 111 */
    Row{"Run failed: the canary devices were not all upgraded, so the others were not started",
        "执行失败: 先行装置未全部更新, 其余装置未启动",
        "執行失敗: 先行裝置未全部更新, 其餘裝置未啟動"},
    /* 112 */
    Row{"Run failed: more devices failed than allowed, so the rest were not started",
        "执行失败: 失败的装置超过允许数, 其余装置未启动",
        "執行失敗: 失敗的裝置超過允許數, 其餘裝置未啟動"},
    /* 113 */
    Row{"Run failed: it stopped at its first failure", "执行失败: 在第一次失败时停止",
        "執行失敗: 在第一次失敗時停止"},
    /* 114 */
    Row{"Run failed: a shared line stopped after a device that may still be in its loader",
        "执行失败: 共用线路在一个可能仍在载入程式中的装置后停止",
        "執行失敗: 共用線路在一個可能仍在載入程式中的裝置後停止"},
    /* 115 */
    Row{"Run failed: another station holds a line, so its devices were not run",
        "执行失败: 另一台工作站占用线路, 其装置未执行",
        "執行失敗: 另一台工作站佔用線路, 其裝置未執行"},
    /* 116 */ Row{"Run failed: it was stopped", "执行失败: 已被停止", "執行失敗: 已被停止"},
    // Added texts: lines at once, and the brake they decide.
    /* 117 */ Row{"Lines at once:", "同时线路数:", "同時線路數:"},
    /* 118 */
    Row{"Lines at once: \"%1\" is not a number of lines from 1 up",
        "同时线路数: \"%1\" 不是 1 以上的线路数量", "同時線路數: \"%1\" 不是 1 以上的線路數量"},
    /* 119 */
    Row{"Every line starts at once (%1 lines): the failures allowed (%2) can only stop devices "
        "not yet started, and none would be left. Lines at once: %3 (failures allowed + 1) lets "
        "them act",
        "所有线路同时开始 (%1 条线路): 允许失败数 (%2) 只能阻止尚未开始的装置, "
        "而届时已无装置可阻止。"
        "同时线路数: %3 (允许失败数 + 1) 才能发挥作用",
        "所有線路同時開始 (%1 條線路): 允許失敗數 (%2) 只能阻止尚未開始的裝置, "
        "而屆時已無裝置可阻止。"
        "同時線路數: %3 (允許失敗數 + 1) 才能發揮作用"},
    // Added texts: a stop that finishes what it began, and a stop now.
    /* 120 */
    Row{"Stop the run? No further device starts. Devices whose erasing has not begun are stopped "
        "and sent back to the firmware they had; devices whose erasing began finish their "
        "upgrade.\n\n\"Stop now\" stops those too: they stay erased in their loaders and each "
        "needs another upgrade.",
        "要停止执行吗? 不再开始任何装置。尚未开始抹除的装置会停止并送回原有的韧体; "
        "已开始抹除的装置会完成更新。\n\n\"立即停止\" 也会停止这些装置: "
        "它们会留在载入程式中且已抹除, 每台都需要再次更新。",
        "要停止執行嗎? 不再開始任何裝置。尚未開始抹除的裝置會停止並送回原有的韌體; "
        "已開始抹除的裝置會完成更新。\n\n\"立即停止\" 也會停止這些裝置: "
        "它們會留在載入程式中且已抹除, 每台都需要再次更新。"},
    /* 121 */ Row{"&Finish and stop", "完成后停止(&F)", "完成後停止(&F)"},
    /* 122 */ Row{"Stop &now", "立即停止(&N)", "立即停止(&N)"},
    /* 123 */
    Row{"Stopping: %1 device(s) whose erasing began are finishing, about %2 s; the others are "
        "stopped and sent back to their firmware",
        "停止中: %1 台已开始抹除的装置正在完成, 约 %2 秒; 其他装置已停止并送回原有的韧体",
        "停止中: %1 台已開始抹除的裝置正在完成, 約 %2 秒; 其他裝置已停止並送回原有的韌體"},
    /* 124 */
    Row{"Stopping: %1 device(s) whose erasing began are finishing; the others are stopped and "
        "sent back to their firmware",
        "停止中: %1 台已开始抹除的装置正在完成; 其他装置已停止并送回原有的韧体",
        "停止中: %1 台已開始抹除的裝置正在完成; 其他裝置已停止並送回原有的韌體"},
    /* 125 */
    Row{"Stop now? The devices whose erasing began stay erased in their loaders: each then needs "
        "another upgrade.",
        "要立即停止吗? 已开始抹除的装置会留在载入程式中且已抹除: 每台都需要再次更新。",
        "要立即停止嗎? 已開始抹除的裝置會留在載入程式中且已抹除: 每台都需要再次更新。"},
    /* 126 */
    Row{"Stopped now: %1 device(s) left erased in their loaders: each needs another upgrade",
        "已立即停止: %1 台装置留在载入程式中且已抹除: 每台都需要再次更新",
        "已立即停止: %1 台裝置留在載入程式中且已抹除: 每台都需要再次更新"},
    // Added texts: reading the devices' flash back, to skip or only compare.
    /* 127 */
    Row{"Skip devices already on this file", "跳过已是此档案的装置", "跳過已是此檔案的裝置"},
    /* 128 */ Row{"&Verify", "校验(&V)", "校驗(&V)"},
    /* 129 */
    Row{"Verifying: each device's flash is read back, nothing is written",
        "校验中: 读回每台装置的快闪记忆体, 不写入任何资料",
        "校驗中: 讀回每台裝置的快閃記憶體, 不寫入任何資料"},
    /* 130 */ Row{"identical", "相同", "相同"},
    /* 131 */ Row{"differs at block %1", "第 %1 块不同", "第 %1 塊不同"},
    /* 132 */ Row{"not reached", "未连上", "未連上"},
    /* 133 */
    Row{"Verified: %1 of %2 devices hold this file; nothing was written",
        "校验完成: %2 台装置中 %1 台已是此档案; 未写入任何资料",
        "校驗完成: %2 台裝置中 %1 台已是此檔案; 未寫入任何資料"},
    // Added texts: devices with names, the tooltips, the time left, import and the file.
    /* 134 */ Row{"Name", "名称", "名稱"},
    /* 135 */ Row{"Line check", "线路检测", "線路檢測"},
    /* 136 */
    Row{"How many devices may end not upgraded before no further device starts: a number (3) or "
        "a percentage of the targets (10%). Empty: no limit. It only stops devices that have "
        "not started yet.",
        "在不再启动其他装置之前, 可以有多少台装置未更新成功: 数量 (3) 或目标的百分比 (10%)。"
        "空白: 不限制。它只能停止尚未启动的装置。",
        "在不再啟動其他裝置之前, 可以有多少台裝置未更新成功: 數量 (3) 或目標的百分比 (10%)。"
        "空白: 不限制。它只能停止尚未啟動的裝置。"},
    /* 137 */
    Row{"How many devices, first in the list, are upgraded on their own first; the others start "
        "only if all of them were upgraded. Empty: none.",
        "清单中最前面的几台装置先单独更新; 它们全部更新成功后其他装置才会开始。空白: 不使用。",
        "清單中最前面的幾台裝置先單獨更新; 它們全部更新成功後其他裝置才會開始。空白: 不使用。"},
    /* 138 */
    Row{"Looks at every row's line without sending anything to a device: a TCP address is "
        "connected to and closed, a serial port is looked up.",
        "检查每一列的线路, 不传送任何资料给装置: 连线到 TCP 地址后关闭, 查询串列埠是否存在。",
        "檢查每一列的線路, 不傳送任何資料給裝置: 連線到 TCP 位址後關閉, 查詢串列埠是否存在。"},
    /* 139 */
    Row{"Stops the run: no further device is started.", "停止执行: 不再启动其他装置。",
        "停止執行: 不再啟動其他裝置。"},
    /* 140 */
    Row{"Written into every record of the next run (a site, a ticket). It is not kept when the "
        "window is opened again.",
        "写入下一次执行的每一笔记录 (地点, 工单)。再次开启视窗时不保留。",
        "寫入下一次執行的每一筆記錄 (地點, 工單)。再次開啟視窗時不保留。"},
    /* 141 */ Row{"about %1 left", "约剩 %1", "約剩 %1"},
    /* 142 */ Row{"&Add to the list", "加到清单(&A)", "加到清單(&A)"},
    /* 143 */ Row{"&Replace the list", "取代清单(&R)", "取代清單(&R)"},
    /* 144 */
    Row{"The main window has another file: %1", "主视窗使用另一个档案: %1",
        "主視窗使用另一個檔案: %1"},
    /* 145 */
    Row{"The several-devices window has another file: %1", "多台装置视窗使用另一个档案: %1",
        "多台裝置視窗使用另一個檔案: %1"},
}};

} // namespace

// Builds a new QString from one cell on each call; nothing is cached. A row holding %1, %2 ...
// comes back with its placeholders untouched, for the caller to fill. If the caller fills them
// with QString::arg, they are matched by number rather than by position, so a translation may put
// them in a different order: row 105's Chinese texts name %2 before %1.
QString TextTable(int row, int languageIndex) {
    // Both indices are checked against the table's bounds before any access, so a wrong row or a
    // bad language index gives an empty string instead of a read outside the array: TextTable(-1,
    // 0) and TextTable(0, kLanguageCount) both return {}.
    if (row < 0 || row >= kTextRows || languageIndex < 0 || languageIndex >= kLanguageCount) {
        return {};
    }
    // The casts come only after the checks above have shown both indices to be non-negative, so
    // neither can wrap to a huge size_t. fromUtf8 reads each literal as UTF-8, which holds only
    // when the compiler stores narrow string literals in UTF-8; under another execution character
    // set the Chinese columns would be decoded as other characters, while the English column,
    // being ASCII, would still read the same.
    return QString::fromUtf8(
        kRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(languageIndex)]);
}

// Maps a language index to a name; only kSimplified and kTraditional have names of their own, and
// every other index shares one fallback.
QString LanguageName(int languageIndex) {
    // As case labels, kSimplified and kTraditional must be distinct compile-time constants; if
    // they were equal, this switch would not compile.
    switch (languageIndex) {
    case kSimplified:
        return QStringLiteral("ChineseGB");
    case kTraditional:
        return QStringLiteral("ChineseBIG5");
    // Every other index, kEnglish and any value outside the table alike, is named "English":
    // LanguageName(7) and LanguageName(-1) both give "English", never an empty name.
    default:
        return QStringLiteral("English");
    }
}

// The inverse of LanguageName. For each of the three indices the round trip holds:
// LanguageIndexFromName(LanguageName(kTraditional)) gives kTraditional, and for kEnglish the name
// "English" falls through to the final return.
int LanguageIndexFromName(const QString& name) {
    // The comparisons are exact and case-sensitive, so "chinesegb", or "ChineseGB" with a trailing
    // space, is not recognised and falls back to English; QLatin1String compares without building
    // a QString for each literal.
    if (name == QLatin1String("ChineseGB")) {
        return kSimplified;
    }
    if (name == QLatin1String("ChineseBIG5")) {
        return kTraditional;
    }
    // Any name that matched neither comparison, including an empty one, a misspelled one and
    // "English" itself, gives kEnglish, so an unknown name selects English rather than causing an
    // error.
    return kEnglish;
}

} // namespace uprovia
