// Feeds arbitrary device bytes to the reply collector of every frame format, both checks
// included, and holds the collector to its invariants.
#include "link/frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace uprovia;
    static const FrameFormat* const formats[] = {&kSohXor, &kHtXor, &kSohXorEtx, &kSohCrc, &kSum};
    for (const FrameFormat* format : formats) {
        ReplyState state;
        state.clear();
        ReplyCollector collector(*format, state);
        for (std::size_t i = 0; i < size; ++i) {
            const auto result = collector.receiveByte(static_cast<char>(data[i]));
            if (state.ReplyLength < 0 || state.ReplyLength >= ReplyState::kSize) {
                std::abort();
            }
            if (result != ReplyCollector::Result::Incomplete) {
                // A passed reply always ends with the format's terminator.
                if (result == ReplyCollector::Result::Passed && state.ReplyLength > 0 &&
                    state.ReplyBuffer[static_cast<std::size_t>(state.ReplyLength - 1)] !=
                        format->replyEnd) {
                    std::abort();
                }
                // The verdict a failing exchange reports agrees with the collector, and the
                // reply's body never reaches past the reply.
                const bool passed = JudgeReply(*format, state) == ReplyVerdict::Passed;
                if (passed != (result == ReplyCollector::Result::Passed) ||
                    ReplyBodyEnd(*format, state) > state.ReplyText.size()) {
                    std::abort();
                }
                break;
            }
        }
    }
    return 0;
}
