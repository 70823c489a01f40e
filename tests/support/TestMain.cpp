#include <QGuiApplication>
#include <gtest/gtest.h>

// Tests run headless: the offscreen platform needs no display, and the
// QGuiApplication gives them the same main run loop, timers and image codecs
// the application has.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
