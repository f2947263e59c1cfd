#pragma once

// The program's version as the build was given it, "2.0.0": what --version prints.
const char* GetProgramVersion();
