// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <vector>

namespace platform::qt {

namespace {

// Turns an OPENFILENAME record into a modal QFileDialog and writes the chosen name back into it.
// NameFilters cuts the record's filter into description and pattern pairs and has Patterns rewrite
// each pattern list with the spaces Qt expects; RunFileDialog then sets mode, filters, suffix and
// starting folder before it runs the dialog.
QString Patterns(const std::string& patterns)
{
    QStringList out;
    for (const QString& pattern : QString::fromStdString(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        out << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

QStringList NameFilters(const std::string& filter)
{
    const std::vector<std::string> pieces = FilterPieces(filter);
    QStringList filters;
    // Takes the pieces two at a time; a last description without a pattern is left out.
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2)
        filters << QString::fromStdString(pieces[i]) + QStringLiteral(" (") + Patterns(pieces[i + 1]) +
                       QLatin1Char(')');
    return filters;
}

bool RunFileDialog(OPENFILENAME& ofn, QWidget* parent, FileDialogKind kind)
{
    const bool open = kind == FileDialogKind::Open;
    QFileDialog dialog(parent, !ofn.title.empty() ? QString::fromStdString(ofn.title)
                                                  : (open ? QStringLiteral("Open") : QStringLiteral("Save As")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Without OFN_FILEMUSTEXIST the user may also type the name of a file that does not exist
        // yet.
        dialog.setFileMode((ofn.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    } else {
        // The program asks itself before it replaces a file.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }

    const QStringList filters = NameFilters(ofn.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The record counts filters from 1, the list from 0. Of three filters, index 3 selects
        // filters.at(2), while 0 or 4 falls back to the first.
        const int index = ofn.filterIndex >= 1 && ofn.filterIndex <= filters.size() ? ofn.filterIndex : 1;
        dialog.selectNameFilter(filters.at(index - 1));
    }
    if (!ofn.defExt.empty())
        dialog.setDefaultSuffix(QString::fromStdString(ofn.defExt));

    // The proposed name opens in its own folder; with none, the current directory.
    const std::string proposed = ofn.file ? *ofn.file : std::string();
    if (proposed.empty()) {
        dialog.setDirectory(ofn.initialDir.empty() ? QDir::currentPath()
                                                   : QFile::decodeName(QByteArray::fromStdString(ofn.initialDir)));
    } else {
        // A relative name is resolved against the current directory, so "songs/a.mp2" opens the
        // songs folder below it with a.mp2 proposed.
        const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(proposed)));
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }

    // On cancel the record and the current directory stay as they were, since both are changed
    // only after this point.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || !ofn.file)
        return false;
    *ofn.file = QFile::encodeName(chosen.first()).toStdString();
    // The dialog leaves the folder it showed last as the current directory.
    QDir::setCurrent(dialog.directory().absolutePath());
    return true;
}

} // namespace platform::qt
