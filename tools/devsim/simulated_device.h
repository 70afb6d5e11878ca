#pragma once

#include "device_kinds.h"
#include "device_options.h"
#include "flash_memory.h"
#include "frame_record.h"
#include "reply_frames.h"
#include "request_splitter.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>

namespace uprovia::devsim {

// What the device does about one request.
struct DeviceAnswer {
    QByteArray reply;     // bytes to send; empty: no answer
    bool hangUp = false;  // the link drops as soon as the station sends again after this reply;
                          // the device keeps its state (in its loader) for the next link
    bool started = false; // the loader was told to start the firmware
    QByteArray note;      // why the request went unanswered, or what a fault did
    int lateMs = 0;       // the reply leaves this much later than the processing time
};

// The device's side of the protocol: the running program, which switches to the loader on
// its entry request, and the loader with its flash. No I/O: a transport hands in each
// request with the line speed it arrived at and sends what comes back.
class SimulatedDevice {
public:
    // The options must name a kind of DeviceKinds().
    explicit SimulatedDevice(DeviceOptions options);

    // lineBaud is the speed the line had when the request arrived; 0 on TCP, which has none.
    DeviceAnswer receive(const Request& request, int lineBaud);

    const DeviceKind& kind() const { return kind_; }
    const DeviceOptions& options() const { return options_; }
    const FlashMemory& flash() const { return flash_; }
    bool inLoader() const { return inLoader_; }
    // Whether the loader was told to start the firmware, and how often.
    bool started() const { return started_; }
    int runCount() const { return runCount_; }
    // The speed the device listens at now: the running program's or the loader's.
    int listeningBaud() const;
    int runningBaud() const;
    int loaderBaud() const;
    // The text of an entry request this device's running program accepts.
    QByteArray entryText(const EntryRequest& entry) const;
    const QList<FrameRecord>& frames() const { return frames_; }
    // Off: frames() stays empty (the sink still hears every record). A farm serving run after
    // run of a thousand devices would otherwise only ever grow it.
    void setKeepFrames(bool keep) { keepFrames_ = keep; }
    // The replies of the last request, as recorded (none when it went unanswered).
    const QList<FrameRecord>& lastReplies() const { return replies_; }
    // Called with every record as it is made (the log file).
    void setRecordSink(std::function<void(const FrameRecord&)> sink) { sink_ = std::move(sink); }

    QByteArray deviceIdText() const { return idText_; }
    QByteArray shortAddress() const { return shortAddress_; }
    // The model as identification reports it: cut or padded with spaces to its field.
    QByteArray modelField() const;

private:
    enum class Command { Poll, Identify, EraseAll, Erase, Program, Read, Run };
    struct ParsedCommand {
        Command command;
        QByteArray name; // the command letters, e.g. "P" or "zr"
        QByteArray head; // prefix and letters: what stands in front of the address
        std::uint32_t address = 0;
        QByteArray data;
    };

    bool isEntryRequest(const Request& request) const;
    std::optional<ParsedCommand> parseCommand(QByteArrayView text, QByteArray& why) const;
    ReplyFrame replyFrameFor(RequestFrame frame) const;
    DeviceAnswer answerEntry(const Request& request, QByteArray& note);
    DeviceAnswer answerCommand(const Request& request, const ParsedCommand& command,
                               QByteArray& note);
    QByteArray identificationBody(QByteArrayView requestText, ReplyFrame frame) const;
    bool takeFault(QMap<int, int>& faults, int key);
    // What the faults do to the reply to a command: its check digits, when it leaves.
    struct ReplyFaults {
        bool badCheck = false;
        int lateMs = 0;
    };
    ReplyFaults takeReplyFaults(QByteArrayView name, QByteArrayView word);
    int blockOf(std::uint32_t address) const;
    QByteArray reply(ReplyFrame frame, QByteArrayView body, ReplyFaults faults);
    void record(const FrameRecord& record);
    // Whether anyone keeps or hears the records: a farm's devices make none.
    bool recording() const { return keepFrames_ || sink_; }

    DeviceOptions options_;
    const DeviceKind& kind_;
    FlashMemory flash_;
    QByteArray idText_;            // the ID as four digits
    QByteArray shortAddress_;      // 'A' and the ID's last two digits
    QList<QByteArray> entryTexts_; // the text of each of the kind's entry requests
    bool inLoader_ = false;
    bool started_ = false;
    int pollsSeen_ = 0;
    QList<FrameRecord> frames_;
    bool keepFrames_ = true;
    QList<FrameRecord> replies_; // replies of the request being handled, logged after it
    int runCount_ = 0;
    int lineBaud_ = 0; // speed of the request being handled
    int lateMs_ = 0;   // how late the reply to the request being handled leaves
    std::function<void(const FrameRecord&)> sink_;
    QElapsedTimer clock_;
};

} // namespace uprovia::devsim
