// The shell tests run with one QApplication (offscreen).
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
