#pragma once
namespace plankora {}
