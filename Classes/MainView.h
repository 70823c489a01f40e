#pragma once

#include "Platform/View.h"

// The main page of the root screen: the product's name and the two buttons
// that start a scan. It draws nothing of its own; its layout is "MainView".
class MainView : public platform::View {
public:
    using View::View;
};
