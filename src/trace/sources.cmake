target_sources(uprovia_trace PRIVATE
    trace/trace_file.cpp
    trace/tracing_link.cpp
)
