/*
 * Sends a loader's run command up to twice: after 100 ms the link stops hearing stops, the first
 * attempt goes out, and a second follows only if the 100 ms pause was not stopped.
 */
#include "upgrade/run_command.h"

#include "link/exchanger.h"
#include "station/stopping_clock.h"
#include "station/stopping_link.h"

namespace uprovia {

bool SendRunCommandTwice(Exchanger& exchanger, const PhaseRow& row, const QByteArray& command,
                         StoppingLink& link, StoppingClock& clock,
                         const std::function<void(int attempt)>& standAt) {
    clock.sleepMs(100);
    link.letFinish();
    standAt(1);
    bool answered = exchanger.exchange(*row.exchange, command).accepted();
    if (clock.pauseUnlessStopped(100)) {
        standAt(2);
        const bool again = exchanger.exchange(*row.exchange, command).accepted();
        // One answer from either attempt is enough, so true after the first survives a silent
        // second.
        answered = answered || again;
        clock.pauseUnlessStopped(row.run.thenWaitMs);
    }
    return answered;
}

} // namespace uprovia
