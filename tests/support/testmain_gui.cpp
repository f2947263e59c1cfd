#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Test listing runs this binary too: no display may be needed at any time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
