target_sources(uprovia_core PRIVATE
    trace/trace_file.cpp
    trace/tracing_link.cpp
)
