#include "sim/farm/SimFarmText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

std::string SimNodeFile(const std::string& node, const char* name) {
    return (std::filesystem::path(node) / name).string();
}

bool SimParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text.c_str(), &end, base);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

bool SimParseSigned(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])) || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

bool SimParseReal(const std::string& text, double low, double high, double& value) {
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(v >= low && v <= high))
        return false;
    value = v;
    return true;
}

std::string SimRealText(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool SimParseSwitch(const std::string& text, const char* on, const char* off, bool& value) {
    if (text == on)
        value = true;
    else if (text == off)
        value = false;
    else
        return false;
    return true;
}

std::vector<std::string> SimSplit(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (!text.empty()) {
        const size_t end = text.find(separator, pos);
        pieces.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return pieces;
}

bool SimValidBase(const std::string& text) {
    return text.find_first_of("/\n\r") == std::string::npos;
}

std::string SimAtLine(const SimTextLine& line) {
    return "line " + std::to_string(line.number) + ": \"" + line.text + "\": ";
}

bool SimParseLines(const std::string& text, std::vector<SimTextLine>& lines, std::string& error) {
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        SimTextLine line;
        line.text = text.substr(pos, end - pos);
        pos = end + 1;
        line.number = ++number;
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        if (line.text.empty() || line.text[0] == '#')
            continue;
        if (line.text.size() > 2 && line.text.front() == '[' && line.text.back() == ']') {
            line.section = true;
            line.key = line.text.substr(1, line.text.size() - 2);
            lines.push_back(std::move(line));
            continue;
        }
        const size_t eq = line.text.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = SimAtLine(line) + "not key=value";
            return false;
        }
        line.key = line.text.substr(0, eq);
        line.value = line.text.substr(eq + 1);
        lines.push_back(std::move(line));
    }
    return true;
}
