#pragma once

// The selection dialog: the user types the first and the last frame; Ok extracts
// that range into the selection work file and makes it the selection, Play
// selection extracts and plays it, Cancel leaves no selection.

#include "document/Document.h"
#include "platform/Framework.h"

#include <cstdint>
#include <string>

namespace korvane {

class SelectionDialog : public platform::Dialog {
public:
    // Opens with the document's frame range as the selection.
    SelectionDialog(platform::Window* parent, std::string templateName, Document& document);

    void SetupWindow() override;
    bool HandleCommand(int id) override;

    void Ok() override;
    void PlaySelection();
    void Cancel() override;

private:
    // Reads and checks the two fields and extracts the range; false (after the
    // message) when the range is wrong.
    bool ExtractTypedRange();

    Document& document_;
};

// Runs the selection dialog over `owner` on the document's source.
void RunSelectionDialog(platform::Window* owner, Document& document);

} // namespace korvane
