#pragma once

// Puts the application's side of the widgets into its registry: the widget client and its loop for the
// lifetime, the press client whose `start` and `open` are the widget starter's, and the widget starter as the
// opener of every link. The starter's operations resolve the registry when they run, so they are given the
// registry that this returns, with everything in it.

#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/NotificationCenter.h"
#include "Platform/Preferences/SharedValues.h"
#include "WidgetFeature/WidgetPlaces.h"

namespace mirelund::app {

// `shared`, `center` and the registry's main queue must outlive the registry.
[[nodiscard]] platform::DependencyValues withWidgets(platform::DependencyValues values, platform::SharedValues& shared,
                                                     platform::NotificationCenter& center, widget::WidgetPlaces places);

} // namespace mirelund::app
