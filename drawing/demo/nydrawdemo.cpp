// nydraw_demo: the drawing panel in a window of its own, to draw on by hand.
#include "demowindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DemoWindow window;
    window.show();
    return app.exec();
}
