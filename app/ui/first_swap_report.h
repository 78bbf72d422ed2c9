#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <cstdio>
#include <ctime>

// For the start-up bench: at the window's first swap, prints the time since `sinceStart` and
// the process's CPU time so far, then ends the application. Header-only, so that the minimal
// window the bench compares against measures in exactly the same way.
inline void reportFirstSwapAndQuit(QQuickWindow* window, QElapsedTimer sinceStart) {
  QObject::connect(
      window, &QQuickWindow::frameSwapped, QCoreApplication::instance(),
      [sinceStart] {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::fprintf(stderr, "first frame swapped after %.2f ms, %.2f ms of CPU\n",
                     sinceStart.nsecsElapsed() / 1e6, cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
        QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
}
