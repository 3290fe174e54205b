#pragma once
// What Run needs of a back end's context besides the calls of Context: ending it and waiting
// for the end.
#include "shell/shell.h"

namespace shell {

class BackendContext : public Context {
 public:
  // Ends the shell without asking beforeClose (a termination signal, or a close it allowed).
  virtual void RequestEnd() = 0;
  // Runs until the shell ends (the native back end runs its toolkit loop here).
  virtual void WaitForEnd() = 0;
};

}  // namespace shell
