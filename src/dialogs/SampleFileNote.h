#pragma once
// The note under a file field about a sample file installed with the
// program. The "Documents installation folder" it names is shown as the
// folder itself, a link that opens it in the file browser.

#include <QtCore/QString>

#include <string>

class QLabel;
class QWidget;

// The note's rich text for the sample file szFile in strFolder; the plain
// text when strFolder is "".
QString SampleFileNoteText(const std::string& strFolder, const char* szFile);

// A word-wrapped label with the note for the data folder of this copy; a
// click on the folder opens it.
QLabel* SampleFileNote(QWidget* pParent, const char* szFile);
