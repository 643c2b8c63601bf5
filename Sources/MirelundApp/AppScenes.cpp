#include "MirelundApp/AppScenes.h"

namespace mirelund::app {

platform::ui::Node sceneContent(const SceneWindow& scene) {
    using namespace platform::ui;
    return empty().frame(scene.width, scene.height);
}

} // namespace mirelund::app
