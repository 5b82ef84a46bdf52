// morvek-devserver: the desktop program's back-end, served over HTTP on 127.0.0.1 for
// browsers and tests.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "core/startup.hpp"
#include "shell/devserver/devserver_shell.hpp"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg.starts_with("--port=")) {
      port = std::atoi(arg.c_str() + 7);
    } else {
      std::cerr << "usage: morvek-devserver [--port N]\n";
      return 2;
    }
  }
  // SIGINT and SIGTERM are taken by the shell's run loop; block them before any thread
  // starts so that none of them takes the signal instead.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  return morvek::app::runProgram([port](morvek::app::AppFuture app) {
    return std::make_shared<morvek::app::DevServerShell>(std::move(app), port);
  });
}
