#pragma once

#include "trace/tracing_link.h"

#include <optional>

namespace uprovia {

class TraceFile;

// The link a step runs on: `link` itself, or a TracingLink around it when a trace file is
// given. Hand link() and trace() to the step functions.
class MaybeTracedLink {
public:
    MaybeTracedLink(Link& link, Clock& clock, TraceFile* file) : link_(link) {
        if (file != nullptr) {
            tracing_.emplace(link, clock, *file);
        }
    }

    Link& link() { return tracing_ ? static_cast<Link&>(*tracing_) : link_; }
    StepTrace* trace() { return tracing_ ? &*tracing_ : nullptr; }

private:
    Link& link_;
    std::optional<TracingLink> tracing_;
};

} // namespace uprovia
