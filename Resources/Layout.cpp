/*
 * Picks a layout's builder by its exact name; any other name returns an empty set of outlets.
 */
#include "Resources/Layout.h"

#include "Resources/IndicatorLayouts.h"

namespace resources {

Outlets loadLayout(std::string_view name)
{
    if (name == "ProgressIndicator")
        return progressIndicatorLayout();
    if (name == "WPActivityIndicator")
        return activityIndicatorLayout();
    return {};
}

} // namespace resources
