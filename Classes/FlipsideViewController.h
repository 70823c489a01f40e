#pragma once

#include "Platform/ViewController.h"

namespace platform {
class Button;
}

// The about page: what Quillo is, and two buttons that open the maker's and
// the product's web sites in the desktop's browser. Main thread only.
class FlipsideViewController : public platform::ViewController {
public:
    // FIXME: the public web sites are not chosen yet; until they are, the
    // buttons open these reserved example addresses.
    static constexpr const char* kMakerURL = "https://velmora.example/";
    static constexpr const char* kProductURL = "https://quillo.example/";

    void loadView() override;
    void viewDidLoad() override;

    void gotoVelmora();
    void gotoQuillo();

    const std::shared_ptr<platform::Button>& makerButton() const { return m_makerButton; }
    const std::shared_ptr<platform::Button>& productButton() const { return m_productButton; }

private:
    std::shared_ptr<platform::Button> m_makerButton;
    std::shared_ptr<platform::Button> m_productButton;
};
