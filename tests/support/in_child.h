// Runs a piece of work in a child forked from this process and gives back the text it made. A
// test process that never runs the program itself keeps the program's static data as they are
// at start-up, so every child starts the program afresh, at the cost of a fork rather than of a
// new process.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Nothing when the child died or could not be made.
std::optional<std::string> run_in_child(const std::function<std::string()>& work);
