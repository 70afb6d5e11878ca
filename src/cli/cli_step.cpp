#include "cli_step.h"

#include "cli_firmware.h"
#include "cli_tcp_target.h"
#include "cli_view.h"
#include "interrupt_signals.h"
#include "link/clock.h"
#include "link/switching_link.h"
#include "report/step_ends.h"
#include "station/step_stop.h"

namespace uprovia::cli {
namespace {

// The command line stores nothing: the window's stored settings are the operator's.
class NoSettingsStore final : public SettingsStore {
public:
    bool SaveSettings(LinkKind, const LinkSettings&) override { return true; }
};

void PrintResult(CliView& view, bool json, const char* step, ExitCode exit) {
    view.finishBar();
    // An interrupted step ends on no text of the table: the operator knows why it ended.
    const bool interrupted = exit == ExitCode::Interrupted;
    const QJsonValue row = interrupted ? QJsonValue() : QJsonValue(view.lastRow());
    const QString text = interrupted ? QStringLiteral("Interrupted") : view.text(view.lastRow());
    if (json) {
        JsonLine()
            .add(QLatin1StringView("event"), QStringLiteral("result"))
            .add(QLatin1StringView("step"), QString::fromLatin1(step))
            .add(QLatin1StringView("row"), row)
            .add(QLatin1StringView("text"), text)
            .add(QLatin1StringView("exit"), static_cast<int>(exit))
            .print();
    } else {
        PrintLine(text);
    }
}

} // namespace

void AddStepOptions(QCommandLineParser& parser) {
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The .QLB firmware file."));
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("Serial port: COM3, ttyUSB0 or a full path."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("line"),
                      QStringLiteral("Line settings for --port (default \"19200,e,8,1\")."),
                      QStringLiteral("TEXT"), QStringLiteral("19200,e,8,1")});
    parser.addOption({QStringLiteral("tcp"),
                      QStringLiteral("TCP: the device's IPv4 address or host name (resolved "
                                     "once, within 3 s), port 5003 by default."),
                      QStringLiteral("HOST[:PORT]")});
    parser.addOption({QStringLiteral("id"), QStringLiteral("Device ID, 0 to 9999 (default 1)."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("lang"),
                      QStringLiteral("Language of the texts: en, zh-CN or zh-TW (default en)."),
                      QStringLiteral("LANG"), QStringLiteral("en")});
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("Print the step's events as JSON Lines.")});
}

std::optional<ExitCode> PrepareStep(const QCommandLineParser& parser, const Subcommand& subcommand,
                                    StepSetup& setup) {
    const bool serial = parser.isSet(QStringLiteral("port"));
    const bool tcp = parser.isSet(QStringLiteral("tcp"));
    if (serial == tcp) {
        return UsageError(
            subcommand, QStringLiteral("give exactly one link: --port NAME or --tcp HOST[:PORT]"));
    }
    bool idOk = false;
    const int id = parser.value(QStringLiteral("id")).toInt(&idOk);
    if (!idOk || id < 0 || id > 9999) {
        return UsageError(subcommand, QStringLiteral("--id takes a number from 0 to 9999"));
    }
    const QString lang = parser.value(QStringLiteral("lang"));
    const QStringList languages = {QStringLiteral("en"), QStringLiteral("zh-CN"),
                                   QStringLiteral("zh-TW")};
    if (!languages.contains(lang)) {
        return UsageError(subcommand, QStringLiteral("--lang takes en, zh-CN or zh-TW"));
    }
    setup.languageIndex = static_cast<int>(languages.indexOf(lang));
    setup.json = parser.isSet(QStringLiteral("json"));

    // The file is checked before the link is touched: a device is never put into its loader
    // with nothing to send.
    const QString path = parser.positionalArguments().value(1);
    QString problem;
    std::optional<CheckedFirmware> firmware = CheckFirmwareFile(path, &problem);
    if (!firmware) {
        if (setup.json) {
            PrintFirmwareFileResult(subcommand.name, setup.languageIndex, problem);
        }
        return ExitCode::FirmwareFile;
    }
    const CatalogueRow* row = firmware->row;
    const QString code = QString::fromLatin1(row->code);
    setup.checkedImage = std::move(firmware->image);

    StepInputs& inputs = setup.inputs;
    inputs.deviceId = id;
    inputs.filePath = path;
    inputs.headerText = firmware->header;
    inputs.deviceTypeCode = code;
    if (serial) {
        inputs.kind = LinkKind::Serial;
        inputs.settings.ComPortName = parser.value(QStringLiteral("port"));
        inputs.settings.ComBaudRate = row->forceLine115200n
                                          ? QString::fromLatin1(kForcedCatalogueLine)
                                          : parser.value(QStringLiteral("line"));
    } else {
        if (row->serialOnly) {
            return UsageError(
                subcommand, QStringLiteral("the %1 is reached over a serial port only; use --port")
                                .arg(QString::fromLatin1(row->model)));
        }
        const TcpTarget target = FindTcpTarget(parser.value(QStringLiteral("tcp")));
        if (!target.problem.isEmpty()) {
            return UsageError(subcommand, target.problem);
        }
        inputs.kind = LinkKind::Tcp;
        inputs.settings.NetIP = target.address;
        inputs.settings.NetPort = target.port;
    }
    return std::nullopt;
}

ExitCode RunSteps(const StepSetup& setup, bool upgrade) {
    SystemClock clock;
    SwitchingLink link(clock);
    NoSettingsStore store;
    CliView view(setup.languageIndex, setup.json, setup.checkedImage.BlockSize);
    StepStop stop;
    const InterruptSignals interrupts(stop);

    const ConnectResult connected = RunConnectStep(setup.inputs, link, clock, view, store, &stop);
    const ExitCode connectExit = EndExit(connected);
    if (!upgrade || connectExit != ExitCode::Ok) {
        PrintResult(view, setup.json, "connect", connectExit);
        return connectExit;
    }
    const UpgradeResult upgraded =
        RunUpgradeStep(setup.inputs, &*connected.image, link, clock, view, &stop);
    const ExitCode exit = EndExit(upgraded.outcome);
    PrintResult(view, setup.json, "upgrade", exit);
    return exit;
}

ExitCode RunStepSubcommand(const Subcommand& subcommand, const QStringList& arguments,
                           bool upgrade) {
    QCommandLineParser parser;
    BeginParser(parser, subcommand);
    AddStepOptions(parser);
    if (const auto exit = ParseCommandLine(parser, subcommand, arguments, 2, 2)) {
        return *exit;
    }
    StepSetup setup;
    if (const auto exit = PrepareStep(parser, subcommand, setup)) {
        return *exit;
    }
    return RunSteps(setup, upgrade);
}

} // namespace uprovia::cli
