#include "connect/enter_loader.h"

#include "commands/command_text.h"
#include "connect/loader_recipes.h"
#include "link/clock.h"
#include "link/exchanger.h"
#include "station/step_view.h"
#include "station/text_rows.h"

namespace uprovia {
namespace {

constexpr int kPollAttempts = 10;
constexpr int kEntryAttempts10 = 3;

// The index of the first Line step after `from`; steps.size() when there is none.
std::size_t NextLine(const std::vector<RecipeStep>& steps, std::size_t from) {
    for (std::size_t index = from + 1; index < steps.size(); ++index) {
        if (steps[index].op == RecipeStep::Op::Line) {
            return index;
        }
    }
    return steps.size();
}

class RecipeRunner {
public:
    RecipeRunner(LoaderSession& session, const LoaderGroup& group)
        : session_(session), group_(group), link_(session.exchanger.link()),
          clock_(session.exchanger.clock()) {}

    bool run() {
        const auto& steps = *group_.recipe;
        bool answered = false;
        std::size_t index = 0;
        while (index < steps.size()) {
            const RecipeStep& step = steps[index];
            std::size_t next = index + 1;
            if (step.onlyKinds != nullptr && !KindIn(step.onlyKinds, session_.deviceTypeCode)) {
                index = next;
                continue;
            }
            switch (step.op) {
            case RecipeStep::Op::Line:
                session_.settings.ComBaudRate = QString::fromLatin1(step.text);
                break;
            case RecipeStep::Op::Open:
                if (!link_.open(session_.kind, session_.settings)) {
                    next = NextLine(steps, index);
                    if (step.onFailure == RecipeStep::OnFailure::Fail || next == steps.size()) {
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
                twice(step);
                break;
            case RecipeStep::Op::Poll:
                answered = poll(step);
                break;
            case RecipeStep::Op::Attempts:
                answered = attempts(step);
                break;
            case RecipeStep::Op::Tail:
                clock_.sleepMs(10);
                break;
            }
            index = next;
        }
        return answered ? true : fail();
    }

private:
    QByteArray command(const RecipeStep& step) const {
        return ExpandCommand(step.text, session_.deviceId, group_.letter);
    }

    bool answeredWith(const RecipeStep& step) {
        return session_.exchanger.exchange(*step.format, command(step)) &&
               session_.exchanger.reply().ReplyLength == step.length;
    }

    void twice(const RecipeStep& step) {
        session_.exchanger.exchange(*step.format, command(step));
        clock_.sleepMs(20);
        session_.exchanger.exchange(*step.format, command(step));
        if (step.ms > 0) {
            clock_.sleepMs(step.ms);
        }
    }

    bool poll(const RecipeStep& step) {
        for (int attempt = 0; attempt < kPollAttempts; ++attempt) {
            clock_.sleepMs(50);
            if (answeredWith(step)) {
                return true;
            }
            session_.view.showStatus(TextRow::ConnectingDevice,
                                     CounterSuffix(kPollAttempts - attempt));
        }
        return false;
    }

    // Kind "10" answers its entry request itself; the counter is shown once, after the tries.
    bool attempts(const RecipeStep& step) {
        int failed = 0;
        bool ok = false;
        while (!ok && failed < kEntryAttempts10) {
            clock_.sleepMs(100);
            ok = answeredWith(step);
            if (!ok) {
                ++failed;
            }
        }
        session_.view.showStatus(TextRow::ConnectingDevice,
                                 CounterSuffix(kEntryAttempts10 - failed));
        return ok;
    }

    bool fail() {
        link_.close();
        return false;
    }

    LoaderSession& session_;
    const LoaderGroup& group_;
    Link& link_;
    Clock& clock_;
};

} // namespace

QString CounterSuffix(int remaining) {
    return QStringLiteral(" ( %1 )").arg(remaining);
}

bool EnterLoader(LoaderSession& session) {
    const LoaderGroup* group = FindLoaderGroup(session.deviceTypeCode);
    if (group == nullptr) {
        return false;
    }
    return RecipeRunner(session, *group).run();
}

} // namespace uprovia
