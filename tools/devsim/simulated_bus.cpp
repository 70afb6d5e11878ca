/*
 * Drives one or several simulated devices behind a single line. Without a bus, receive() hands
 * each request straight to the lone device, which keeps its own frame records. With a bus,
 * receiveShared() gives the request to every device in turn and merges their answers into what the
 * line carries. It also keeps the records itself, stamped on the bus's own clock. Two or more
 * replies to one request become a collision.
 */
#include "simulated_bus.h"

#include <algorithm>

namespace uprovia::devsim {
namespace {

// Zero-padded to four digits: 7 gives "0007", while a longer number such as 12345 is kept whole.
QByteArray IdText(int id) {
    return QByteArray::number(id).rightJustified(4, '0');
}

QByteArray IdList(const QList<int>& ids) {
    QByteArray text;
    for (const int id : ids) {
        text += (text.isEmpty() ? "" : ", ") + IdText(id);
    }
    return text;
}

// Why the devices did what they did: one note when they all say the same, otherwise each
// device's own, behind its ID.
QByteArray JoinNotes(const QList<std::pair<int, QByteArray>>& notes) {
    // An empty list counts as alike and yields an empty note.
    const bool alike = std::all_of(notes.begin(), notes.end(), [&](const auto& note) {
        return note.second == notes.front().second;
    });
    if (alike) {
        return notes.isEmpty() ? QByteArray() : notes.front().second;
    }
    QByteArray text;
    for (const auto& [id, note] : notes) {
        // Devices with nothing to say are left out: notes (1, "silent") and (2, "") give "0001:
        // silent".
        if (!note.isEmpty()) {
            text += (text.isEmpty() ? "" : "; ") + IdText(id) + ": " + note;
        }
    }
    return text;
}

// The options for one device of the bus: its own ID and faults, with the bus list and per-ID
// faults cleared so it behaves as a lone device.
DeviceOptions OneOf(const DeviceOptions& options, int id) {
    DeviceOptions one = options;
    one.id = id;
    one.faults = options.faultsFor(id);
    one.bus.clear();
    one.faultsById.clear();
    return one;
}

} // namespace

QByteArray CollideReplies(const QList<QByteArray>& replies) {
    qsizetype length = 0;
    for (const QByteArray& reply : replies) {
        length = std::max(length, reply.size());
    }
    // Every position starts with only the top bit set and ORs in each reply's byte there: 'A'
    // (0x41) and 'B' (0x42) give 0xC3. Past the end of a shorter reply, only the longer ones
    // count.
    QByteArray line(length, '\x80');
    for (const QByteArray& reply : replies) {
        for (qsizetype i = 0; i < reply.size(); ++i) {
            line[i] = static_cast<char>(line[i] | reply[i]);
        }
    }
    return line;
}

SimulatedBus::SimulatedBus(const DeviceOptions& options) : shared_(!options.bus.isEmpty()) {
    for (const int id : options.deviceIds()) {
        devices_.push_back(std::make_unique<SimulatedDevice>(OneOf(options, id)));
    }
    clock_.start();
}

QList<int> SimulatedBus::ids() const {
    QList<int> ids;
    for (const auto& device : devices_) {
        ids.append(device->options().id);
    }
    return ids;
}

const SimulatedDevice* SimulatedBus::device(int id) const {
    for (const auto& device : devices_) {
        if (device->options().id == id) {
            return device.get();
        }
    }
    return nullptr;
}

const QList<FrameRecord>& SimulatedBus::frames() const {
    return shared_ ? frames_ : first().frames();
}

void SimulatedBus::setRecordSink(std::function<void(const FrameRecord&)> sink) {
    if (shared_) {
        sink_ = std::move(sink);
    } else {
        devices_.front()->setRecordSink(std::move(sink));
    }
}

void SimulatedBus::record(const FrameRecord& entry) {
    frames_.append(entry);
    if (sink_) {
        sink_(entry);
    }
}

DeviceAnswer SimulatedBus::receive(const Request& request, int lineBaud) {
    // Cleared first, so it names only the devices started by this request.
    lastStarted_.clear();
    if (!shared_) {
        DeviceAnswer answer = devices_.front()->receive(request, lineBaud);
        if (answer.started) {
            lastStarted_.append(devices_.front()->options().id);
        }
        return answer;
    }
    return receiveShared(request, lineBaud);
}

DeviceAnswer SimulatedBus::receiveShared(const Request& request, int lineBaud) {
    FrameRecord in;
    in.timeMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    in.baud = lineBaud;
    in.frame = RequestFrameName(request.frame);
    in.text = request.text;
    in.wireBytes = request.wireBytes;

    DeviceAnswer line;
    QList<int> answering;
    QList<QByteArray> replies;
    QList<FrameRecord> outs;
    QList<std::pair<int, QByteArray>> notes;
    for (const auto& device : devices_) {
        const int id = device->options().id;
        // The loader state before the call tells whether this request moved the device into or out
        // of its loader.
        const bool wasInLoader = device->inLoader();
        const DeviceAnswer answer = device->receive(request, lineBaud);
        notes.append({id, answer.note});
        if (!answer.reply.isEmpty()) {
            answering.append(id);
            replies.append(answer.reply);
            for (FrameRecord out : device->lastReplies()) {
                // One clock for the line's records: each device's own started a little apart.
                out.timeMs = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
                out.devices = {id};
                outs.append(out);
            }
        }
        // A device is named on the request record if it replied, started, or entered or left its
        // loader, even when it sent nothing.
        if (!answer.reply.isEmpty() || answer.started || device->inLoader() != wasInLoader) {
            in.devices.append(id);
        }
        if (answer.started) {
            lastStarted_.append(id);
        }
        // The line hangs up if any device does, is as late as the latest one, and counts as
        // started if any device started.
        line.hangUp = line.hangUp || answer.hangUp;
        line.lateMs = std::max(line.lateMs, answer.lateMs);
        line.started = line.started || answer.started;
    }
    in.note = JoinNotes(notes);
    line.note = in.note;
    if (replies.size() == 1) {
        line.reply = replies.front();
    } else if (replies.size() > 1) {
        // Each device's reply record is then marked with the collision and given the collided
        // line's length as its wire size.
        line.reply = CollideReplies(replies);
        const QByteArray why =
            "collision: " + IdList(answering) + " answered at once; the line carries garbage";
        for (FrameRecord& out : outs) {
            out.note += (out.note.isEmpty() ? "" : "; ") + why;
            out.wireBytes = line.reply.size();
        }
    }
    // The request is recorded before the replies it drew, the same order a lone device keeps.
    record(in);
    for (const FrameRecord& out : outs) {
        record(out);
    }
    return line;
}

} // namespace uprovia::devsim
