// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
#pragma once
namespace plankora {}
