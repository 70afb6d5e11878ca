/*
 * Runs the loader-entry recipe for a device kind: EnterLoader finds the kind's group, and
 * RecipeRunner walks its steps in order, setting the serial line rate, opening and closing the
 * link, waiting, sending commands and polling for the loader's reply. Before each step runs, it
 * reports its place to the trace, and each failure text begins with that place. The shared
 * LoaderSession carries the settings that Line steps change, the exchanger, the view that shows
 * the attempt counter, and the failure text that the caller reads.
 */
#include "connect/enter_loader.h"

#include "commands/command_text.h"
#include "connect/loader_recipes.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "link/link_text.h"
#include "station/step_trace.h"
#include "station/step_view.h"
#include "station/text_rows.h"

namespace uprovia {
namespace {

// At most ten tries, 50 ms apart, so a silent loader costs at least 500 ms of sleep plus each
// exchange's own timeout.
constexpr int kPollAttempts = 10;
// Three tries, 100 ms apart.
constexpr int kEntryAttempts10 = 3;

// The index of the first Line step after `from`; steps.size() when there is none.
std::size_t NextLine(const std::vector<RecipeStep>& steps, std::size_t from) {
    // The search starts after `from`, so a Line step at `from` itself is never returned.
    for (std::size_t index = from + 1; index < steps.size(); ++index) {
        if (steps[index].op == RecipeStep::Op::Line) {
            return index;
        }
    }
    return steps.size();
}

// A function-local static shared by every runner whose session has no trace; what it is told goes
// nowhere.
StepTrace& NoTrace() {
    static StepTrace silent;
    return silent;
}

class RecipeRunner {
public:
    // The link and clock come from the exchanger, so Open, Close and Wait act on the same link
    // that the exchanges use.
    RecipeRunner(LoaderSession& session, const LoaderGroup& group)
        : session_(session), group_(group), link_(session.exchanger.link()),
          clock_(session.exchanger.clock()),
          trace_(session.trace != nullptr ? *session.trace : NoTrace()) {
        place_.stage = StepPlace::Stage::Recipe;
        place_.recipe = group.recipeName;
    }

    bool run() {
        const auto& steps = *group_.recipe;
        bool answered = false;
        std::size_t index = 0;
        while (index < steps.size()) {
            const RecipeStep& step = steps[index];
            std::size_t next = index + 1;
            // A step limited to other kinds is skipped without reaching the trace and leaves
            // `answered` unchanged.
            if (step.onlyKinds != nullptr && !KindIn(step.onlyKinds, session_.deviceTypeCode)) {
                index = next;
                continue;
            }
            standAt(index, 1);
            switch (step.op) {
            case RecipeStep::Op::Line:
                // The rate is only stored in the settings; it takes effect at the next Open.
                session_.settings.ComBaudRate = QString::fromLatin1(step.text);
                break;
            case RecipeStep::Op::Open:
                if (!link_.open(session_.kind, session_.settings)) {
                    // A failed Open jumps to the next Line step, skipping everything in between.
                    // For example, with Line, Open, Poll, Line, Open, Poll, a first Open that
                    // fails continues at the second Line. With no Line left, or on a Fail step,
                    // the recipe ends at once.
                    next = NextLine(steps, index);
                    if (step.onFailure == RecipeStep::OnFailure::Fail || next == steps.size()) {
                        noteFailure(DescribeOpenFailure(link_, session_.kind, session_.settings));
                        return fail();
                    }
                }
                break;
            case RecipeStep::Op::Close:
                link_.close();
                break;
            case RecipeStep::Op::Wait:
                clock_.sleepMs(step.ms);
                break;
            case RecipeStep::Op::Twice:
                // Both replies are ignored; only a later Poll or Attempts step decides whether the
                // loader answered.
                twice(index, step);
                break;
            case RecipeStep::Op::Poll:
                answered = poll(index, step);
                break;
            case RecipeStep::Op::Attempts:
                answered = attempts(index, step);
                break;
            case RecipeStep::Op::Tail:
                clock_.sleepMs(10);
                break;
            }
            index = next;
        }
        // `answered` holds the result of the last Poll or Attempts step that ran, so a recipe
        // without either always fails.
        return answered ? true : fail();
    }

private:
    QByteArray command(const RecipeStep& step) const {
        return ExpandCommand(step.text, session_.deviceId, group_.letter);
    }

    void standAt(std::size_t index, int attempt) {
        // Steps are shown counted from 1.
        place_.recipeStep = static_cast<int>(index) + 1;
        place_.op = OpName((*group_.recipe)[index].op);
        place_.attempt = attempt;
        trace_.standAt(place_);
    }

    // The loader is ready when its answer passes and has the step's length. A failure keeps
    // what the last attempt got, for the detail.
    bool answeredWith(const RecipeStep& step) {
        const ExchangeResult result = session_.exchanger.exchange(*step.format, command(step));
        const int length = session_.exchanger.reply().ReplyLength;
        // An accepted reply of the wrong length counts as no answer, and the detail gives its
        // length.
        if (result.accepted() && length == step.length) {
            return true;
        }
        const QString got = result.accepted() ? QStringLiteral("a reply of %1 bytes").arg(length)
                                              : DescribeExchangeEnd(result);
        noteFailure(QStringLiteral("no %1-byte reply to \"%2\" on %3 after %4 attempts; the "
                                   "last: %5")
                        .arg(step.length)
                        .arg(PrintableBytes(command(step)))
                        .arg(DescribeLink(session_.kind, session_.settings))
                        .arg(place_.attempt)
                        .arg(got));
        return false;
    }

    void twice(std::size_t index, const RecipeStep& step) {
        session_.exchanger.exchange(*step.format, command(step));
        // The second send is reported to the trace as attempt 2, 20 ms after the first.
        clock_.sleepMs(20);
        standAt(index, 2);
        session_.exchanger.exchange(*step.format, command(step));
        if (step.ms > 0) {
            clock_.sleepMs(step.ms);
        }
    }

    bool poll(std::size_t index, const RecipeStep& step) {
        for (int attempt = 0; attempt < kPollAttempts; ++attempt) {
            clock_.sleepMs(50);
            standAt(index, attempt + 1);
            if (answeredWith(step)) {
                return true;
            }
            // Shown after each failed try, counting down: " ( 10 )" after the first and " ( 1 )"
            // after the tenth.
            session_.view.showStatus(TextRow::ConnectingDevice,
                                     CounterSuffix(kPollAttempts - attempt));
        }
        return false;
    }

    // Kind "10" answers its entry request itself; the counter is shown once, after the tries.
    bool attempts(std::size_t index, const RecipeStep& step) {
        int failed = 0;
        bool ok = false;
        while (!ok && failed < kEntryAttempts10) {
            clock_.sleepMs(100);
            standAt(index, failed + 1);
            ok = answeredWith(step);
            if (!ok) {
                ++failed;
            }
        }
        // Shown once, after the loop: success on the first try shows " ( 3 )", and three failures
        // show " ( 0 )".
        session_.view.showStatus(TextRow::ConnectingDevice,
                                 CounterSuffix(kEntryAttempts10 - failed));
        return ok;
    }

    void noteFailure(const QString& what) {
        // Each call overwrites the text, so only the last failure's place and description survive
        // into the session.
        failure_ = DescribePlace(place_) + QStringLiteral(": ") + what;
    }

    bool fail() {
        // The link is closed before the failure is handed out, so a recipe that fails here leaves
        // no link open.
        link_.close();
        session_.failure = failure_;
        return false;
    }

    LoaderSession& session_;
    const LoaderGroup& group_;
    Link& link_;
    Clock& clock_;
    StepTrace& trace_;
    StepPlace place_;
    QString failure_; // where the recipe last failed and what it met there
};

} // namespace

QString CounterSuffix(int remaining) {
    // For example, 3 gives " ( 3 )".
    return QStringLiteral(" ( %1 )").arg(remaining);
}

bool EnterLoader(LoaderSession& session) {
    const LoaderGroup* group = FindLoaderGroup(session.deviceTypeCode);
    // An unknown kind fails before any link is opened, and its detail names the kind.
    if (group == nullptr) {
        session.failure = QStringLiteral("no loader-entry recipe for device kind \"%1\"")
                              .arg(session.deviceTypeCode);
        return false;
    }
    return RecipeRunner(session, *group).run();
}

} // namespace uprovia
