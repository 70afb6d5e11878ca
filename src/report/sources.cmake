# The record of a run: how a step ended, the facts of the file it sent, the report file.
target_sources(uprovia_report PRIVATE
    report/daily_report.cpp
    report/file_facts.cpp
    report/json_line.cpp
    report/last_records.cpp
    report/record_writer.cpp
    report/report_file.cpp
    report/run_record.cpp
    report/standard_output.cpp
    report/step_ends.cpp
)
