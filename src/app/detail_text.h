#pragma once

// A step's detail in the operator's language. The steps and the runner say what failed in
// English, for the records, the trace and the command line; the windows show it in the
// window's language through a table of the station's own phrases. What is quoted ("...": bytes
// a device sent, a model, a command, a file's header) and names the station did not make (a
// port, an address, the system's reason for a refusal) are kept exactly as they came.
#include <QString>

namespace uprovia {

// `detail` with each of the station's phrases in the language (kEnglish rewords the runner's
// option names as the window's fields); a phrase not in the table stays as it is.
QString DetailText(const QString& detail, int languageIndex);

} // namespace uprovia
