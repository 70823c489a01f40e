#pragma once

#include "Classes/Document.h"
#include "Classes/ScanServices.h"
#include "Platform/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ActionSheet;
class AlertView;
class Button;
} // namespace platform
class DocumentExport;

// "Document": the open document's pages as numbered thumbnails, nine at a
// time (the nine around the selected page), the last added one selected
// when the screen opens; a click selects. Below, "Earlier" and "Later" move
// the selected page, "Rotate" turns it a quarter clockwise and "Delete"
// removes it after asking. "Export PDF" writes the document as one PDF
// where the save dialog says, with the scan's progress window (Escape
// cancels), then offers to start a new document. Keys: arrows move the
// selection, Delete deletes, Return exports. Main thread only.
class PagesViewController : public platform::ViewController {
public:
    // Asks where the PDF goes, given the suggested path; nothing cancels.
    using SaveChooser = std::function<std::optional<std::string>(const std::string& suggestedPath)>;

    explicit PagesViewController(ScanServices services) : m_services(services) {}
    ~PagesViewController() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool keyPressed(platform::Key key) override;

    int selectedPage() const { return m_selected; }
    void selectPage(int index);
    void userClickedEarlier();
    void userClickedLater();
    void userClickedRotate();
    void userClickedDelete();
    // 0: "Delete Page", 1: "Cancel".
    void actionSheetDidDismissWithButtonIndex(int buttonIndex);
    void userClickedExport();
    bool isExporting() const { return m_export != nullptr; }
    void cancelExport();

    // How the PDF's path is chosen; the desktop's save dialog unless set.
    void setSaveChooser(SaveChooser chooser) { m_saveChooser = std::move(chooser); }
    // The export's end, on the main thread.
    void didExport(const DocumentPdfResult& result, const std::string& path, int pages);

    const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return m_sheet; }
    const std::shared_ptr<platform::AlertView>& alert() const { return m_alert; }
    // The thumbnails on screen, in order, and the bottom bar's buttons.
    const std::vector<std::shared_ptr<platform::Button>>& cells() const { return m_cells; }
    const std::vector<std::shared_ptr<platform::Button>>& barButtons() const { return m_bar; }

private:
    void showPages();
    void fail(const std::string& title, const std::string& reason);

    const ScanServices m_services;
    int m_selected = -1;
    std::vector<std::shared_ptr<platform::Button>> m_cells;
    std::vector<std::shared_ptr<platform::Button>> m_bar;
    std::shared_ptr<platform::View> m_grid;
    std::shared_ptr<platform::ActionSheet> m_sheet;
    std::shared_ptr<platform::AlertView> m_alert;
    std::shared_ptr<DocumentExport> m_export;
    SaveChooser m_saveChooser;
};
