// Writes the two files by which other programs recognise a document of this
// format by its content: the shared-mime-info package (zqread.xml) and a
// magic(5) file for file(1). Both are made from the reader's own signature
// and version table at build time, so they call a file a document exactly
// when the reader would open it: the signature at offset 0 in any letter
// case (nothing may stand before it, not even a line end), one of the known
// versions, the encoding field's first nine bytes in any case and one byte
// more.
//
//     make_type_files OUT/zqread.xml OUT/zqread.magic
#include <cstdio>
#include <string>

#include "Readers/zqread/text/signature.h"

namespace {

constexpr char kMimeType[] = "application/x-zqs";
constexpr char kExtension[] = "zqs";
constexpr char kDescription[] = "spreadsheet text document";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string lower(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = zq::asciiLower(c);
    return out;
}

// A magic(5) string: blanks and backslashes escaped.
std::string magicString(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string xmlText(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// shared-mime-info compares strings byte for byte; a mask that clears the
// letter-case bit of every letter (and keeps every other byte whole) makes
// the comparison case-insensitive, as the reader's is.
std::string caseMask(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string mask = "0x";
    for (char c : text) {
        const unsigned bits = isLetter(c) ? 0xDFu : 0xFFu;
        mask += digits[bits >> 4];
        mask += digits[bits & 0xF];
    }
    return mask;
}

std::string mimePackage() {
    const std::string signature = zq::kSignature;
    const std::string encoding = zq::kEncodingKeyword;
    const int versionAt = static_cast<int>(signature.size());
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- zqread: spreadsheet text documents. Made by the build from the reader's\n"
        "     signature table; the magic matches what the reader opens. -->\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    xml += std::string("  <mime-type type=\"") + kMimeType + "\">\n";
    xml += std::string("    <comment>") + kDescription + "</comment>\n";
    xml += "    <sub-class-of type=\"text/plain\"/>\n";
    xml += "    <generic-icon name=\"x-office-spreadsheet\"/>\n";
    xml += std::string("    <glob pattern=\"*.") + kExtension + "\"/>\n";
    // Above the default priority: a system's database may already give the
    // signature's first words to a type of its own.
    xml += "    <magic priority=\"60\">\n";
    xml += "      <match type=\"string\" offset=\"0\" value=\"" + xmlText(signature) +
           "\" mask=\"" + caseMask(signature) + "\">\n";
    for (const zq::FormatVersion &version : zq::kFormatVersions) {
        xml += "        <match type=\"string\" offset=\"" + std::to_string(versionAt) +
               "\" value=\"" + xmlText(version.digits) + "\">\n";
        xml += "          <match type=\"string\" offset=\"" + std::to_string(zq::kEncodingAt) +
               "\" value=\"" + xmlText(encoding) + "\" mask=\"" + caseMask(encoding) + "\">\n";
        // The field's last byte may be anything, but it must be there.
        xml += "            <match type=\"byte\" offset=\"" + std::to_string(zq::kHeadLength - 1) +
               "\" value=\"0\" mask=\"0\"/>\n";
        xml += "          </match>\n";
        xml += "        </match>\n";
    }
    xml += "      </match>\n";
    xml += "    </magic>\n";
    xml += "  </mime-type>\n";
    xml += "</mime-info>\n";
    return xml;
}

std::string magicFile() {
    const std::string signature = zq::kSignature;
    const int versionAt = static_cast<int>(signature.size());
    std::string magic =
        "# zqread: spreadsheet text documents, for file(1):\n"
        "#   file -m zqread.magic FILE      (or added to /etc/magic)\n"
        "# Made by the build from the reader's signature table; a file matches\n"
        "# exactly when the reader opens it. In a /c string the pattern's lower-case\n"
        "# letters match either case.\n";
    magic += "0\tstring/c\t" + magicString(lower(signature)) + "\n";
    for (const zq::FormatVersion &version : zq::kFormatVersions) {
        magic += ">" + std::to_string(versionAt) + "\tstring\t" + version.digits + "\n";
        magic += ">>" + std::to_string(zq::kEncodingAt) + "\tstring/c\t" +
                 magicString(lower(zq::kEncodingKeyword)) + "\n";
        magic += ">>>" + std::to_string(zq::kHeadLength - 1) + "\tbyte\tx\t" + kDescription +
                 ", version " + version.digits + "\n";
        magic += std::string("!:mime\t") + kMimeType + "\n";
        magic += std::string("!:ext\t") + kExtension + "\n";
        // The encoding name: the rest of the first line, when there is one.
        magic += ">>>>" + std::to_string(zq::kHeadLength) +
                 "\tregex/1l\t[^\\r\\n]+\t\\b, encoding %s\n";
    }
    return magic;
}

bool writeFile(const char *path, const std::string &text) {
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: make_type_files MIME.xml MAGIC\n", stderr);
        return 2;
    }
    if (!writeFile(argv[1], mimePackage()) || !writeFile(argv[2], magicFile())) {
        std::perror("make_type_files");
        return 1;
    }
    return 0;
}
