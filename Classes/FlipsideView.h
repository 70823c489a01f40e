#pragma once

#include "Platform/View.h"

// The about page. It draws nothing of its own; its layout is "FlipsideView".
class FlipsideView : public platform::View {
public:
    using View::View;
};
