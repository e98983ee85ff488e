// JSON as the stand-in's Python side reads and writes it: objects keep their
// key order (Dictionary<string, object> in insertion order, last duplicate
// winning), numbers without a fraction or exponent are long (or double when
// too big), and the writer lays text out as Python's json.dumps does with
// indent=2, or compact with separators (",", ":").
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Trelvox.Standin
{
    internal sealed class JsonObject : IEnumerable<KeyValuePair<string, object>>
    {
        readonly List<string> keys = new List<string>();
        readonly Dictionary<string, object> values = new Dictionary<string, object>();

        public void Add(string key, object value)
        {
            if (!values.ContainsKey(key))
                keys.Add(key);
            values[key] = value;
        }

        public bool TryGet(string key, out object value) { return values.TryGetValue(key, out value); }

        public object Get(string key)
        {
            object value;
            if (!values.TryGetValue(key, out value))
                throw new KeyNotFoundException("'" + key + "'");
            return value;
        }

        public IEnumerable<string> Keys { get { return keys; } }

        public IEnumerator<KeyValuePair<string, object>> GetEnumerator()
        {
            foreach (string key in keys)
                yield return new KeyValuePair<string, object>(key, values[key]);
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }

    internal sealed class JsonException : Exception
    {
        public JsonException(string message) : base(message) { }
    }

    internal static class Json
    {
        // --- reading --------------------------------------------------------

        public static object Parse(string text)
        {
            int at = 0;
            SkipSpace(text, ref at);
            object value = ParseValue(text, ref at);
            SkipSpace(text, ref at);
            if (at != text.Length)
                throw Fail("extra data", at);
            return value;
        }

        static JsonException Fail(string what, int at)
        {
            return new JsonException(what + " at character " + at);
        }

        static void SkipSpace(string s, ref int at)
        {
            while (at < s.Length && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
                at++;
        }

        static object ParseValue(string s, ref int at)
        {
            if (at >= s.Length)
                throw Fail("expecting value", at);
            char c = s[at];
            if (c == '{') return ParseObject(s, ref at);
            if (c == '[') return ParseArray(s, ref at);
            if (c == '"') return ParseString(s, ref at);
            if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(s, ref at);
            if (Word(s, ref at, "true")) return true;
            if (Word(s, ref at, "false")) return false;
            if (Word(s, ref at, "null")) return null;
            if (Word(s, ref at, "NaN")) return double.NaN;
            if (Word(s, ref at, "Infinity")) return double.PositiveInfinity;
            if (Word(s, ref at, "-Infinity")) return double.NegativeInfinity;
            throw Fail("expecting value", at);
        }

        static bool Word(string s, ref int at, string word)
        {
            if (string.CompareOrdinal(s, at, word, 0, word.Length) != 0)
                return false;
            at += word.Length;
            return true;
        }

        static JsonObject ParseObject(string s, ref int at)
        {
            var result = new JsonObject();
            at++;
            SkipSpace(s, ref at);
            if (at < s.Length && s[at] == '}') { at++; return result; }
            while (true)
            {
                SkipSpace(s, ref at);
                if (at >= s.Length || s[at] != '"')
                    throw Fail("expecting property name enclosed in double quotes", at);
                string key = ParseString(s, ref at);
                SkipSpace(s, ref at);
                if (at >= s.Length || s[at] != ':')
                    throw Fail("expecting ':' delimiter", at);
                at++;
                SkipSpace(s, ref at);
                result.Add(key, ParseValue(s, ref at));
                SkipSpace(s, ref at);
                if (at < s.Length && s[at] == ',') { at++; continue; }
                if (at < s.Length && s[at] == '}') { at++; return result; }
                throw Fail("expecting ',' delimiter", at);
            }
        }

        static List<object> ParseArray(string s, ref int at)
        {
            var result = new List<object>();
            at++;
            SkipSpace(s, ref at);
            if (at < s.Length && s[at] == ']') { at++; return result; }
            while (true)
            {
                SkipSpace(s, ref at);
                result.Add(ParseValue(s, ref at));
                SkipSpace(s, ref at);
                if (at < s.Length && s[at] == ',') { at++; continue; }
                if (at < s.Length && s[at] == ']') { at++; return result; }
                throw Fail("expecting ',' delimiter", at);
            }
        }

        static string ParseString(string s, ref int at)
        {
            var text = new StringBuilder();
            at++;
            while (true)
            {
                if (at >= s.Length)
                    throw Fail("unterminated string", at);
                char c = s[at++];
                if (c == '"')
                    return text.ToString();
                if (c < ' ')
                    throw Fail("invalid control character", at - 1);
                if (c != '\\') { text.Append(c); continue; }
                if (at >= s.Length)
                    throw Fail("unterminated string", at);
                char e = s[at++];
                switch (e)
                {
                    case '"': text.Append('"'); break;
                    case '\\': text.Append('\\'); break;
                    case '/': text.Append('/'); break;
                    case 'b': text.Append('\b'); break;
                    case 'f': text.Append('\f'); break;
                    case 'n': text.Append('\n'); break;
                    case 'r': text.Append('\r'); break;
                    case 't': text.Append('\t'); break;
                    case 'u':
                        int code;
                        if (at + 4 > s.Length || !int.TryParse(s.Substring(at, 4), NumberStyles.AllowHexSpecifier,
                                                                 CultureInfo.InvariantCulture, out code))
                            throw Fail("invalid \\uXXXX escape", at);
                        text.Append((char)code);
                        at += 4;
                        break;
                    default:
                        throw Fail("invalid \\escape", at - 1);
                }
            }
        }

        static object ParseNumber(string s, ref int at)
        {
            int start = at;
            if (s[at] == '-') at++;
            if (at < s.Length && s[at] == '0') at++;
            else if (at < s.Length && s[at] >= '1' && s[at] <= '9')
                while (at < s.Length && s[at] >= '0' && s[at] <= '9') at++;
            else
                throw Fail("expecting value", start);
            bool integral = true;
            if (at + 1 < s.Length && s[at] == '.' && s[at + 1] >= '0' && s[at + 1] <= '9')
            {
                integral = false;
                at++;
                while (at < s.Length && s[at] >= '0' && s[at] <= '9') at++;
            }
            if (at < s.Length && (s[at] == 'e' || s[at] == 'E'))
            {
                int mark = at++;
                if (at < s.Length && (s[at] == '+' || s[at] == '-')) at++;
                if (at < s.Length && s[at] >= '0' && s[at] <= '9')
                {
                    integral = false;
                    while (at < s.Length && s[at] >= '0' && s[at] <= '9') at++;
                }
                else
                    at = mark;
            }
            string text = s.Substring(start, at - start);
            long whole;
            if (integral && long.TryParse(text, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out whole))
                return whole;
            return double.Parse(text, NumberStyles.Float, CultureInfo.InvariantCulture);
        }

        // --- what a document holds ------------------------------------------

        public static bool IsNumber(object value)
        {
            return value is long || value is double;
        }

        public static double ToDouble(object value)
        {
            return Convert.ToDouble(value, CultureInfo.InvariantCulture);
        }

        // --- writing --------------------------------------------------------

        public static string Write(object value, bool indent, bool asciiOnly)
        {
            var text = new StringBuilder();
            WriteValue(text, value, indent, asciiOnly, 0);
            return text.ToString();
        }

        static void NewLine(StringBuilder text, bool indent, int depth)
        {
            if (!indent) return;
            text.Append('\n');
            text.Append(' ', 2 * depth);
        }

        static void WriteValue(StringBuilder text, object value, bool indent, bool ascii, int depth)
        {
            if (value == null) { text.Append("null"); return; }
            if (value is bool) { text.Append((bool)value ? "true" : "false"); return; }
            if (value is string) { WriteString(text, (string)value, ascii); return; }
            if (value is double || value is float) { text.Append(Number(Convert.ToDouble(value))); return; }
            if (value.GetType().IsPrimitive && !(value is char) && !(value is IntPtr) && !(value is UIntPtr))
            {
                text.Append(Convert.ToString(value, CultureInfo.InvariantCulture));
                return;
            }
            var obj = value as JsonObject;
            if (obj != null)
            {
                WriteMembers(text, obj, indent, ascii, depth);
                return;
            }
            var list = value as IEnumerable;
            if (list == null)
                throw new ArgumentException("Cannot write a " + value.GetType().FullName + " as JSON.");
            text.Append('[');
            bool first = true;
            foreach (object item in list)
            {
                if (!first) text.Append(',');
                NewLine(text, indent, depth + 1);
                WriteValue(text, item, indent, ascii, depth + 1);
                first = false;
            }
            if (!first) NewLine(text, indent, depth);
            text.Append(']');
        }

        static void WriteMembers(StringBuilder text, JsonObject obj, bool indent, bool ascii, int depth)
        {
            text.Append('{');
            bool first = true;
            foreach (var member in obj)
            {
                if (!first) text.Append(',');
                NewLine(text, indent, depth + 1);
                WriteString(text, member.Key, ascii);
                text.Append(indent ? ": " : ":");
                WriteValue(text, member.Value, indent, ascii, depth + 1);
                first = false;
            }
            if (!first) NewLine(text, indent, depth);
            text.Append('}');
        }

        // Python's repr of a float: shortest round-trip digits, ".0" on whole numbers.
        static string Number(double value)
        {
            if (double.IsNaN(value)) return "NaN";
            if (double.IsPositiveInfinity(value)) return "Infinity";
            if (double.IsNegativeInfinity(value)) return "-Infinity";
            string text = value.ToString("R", CultureInfo.InvariantCulture);
            if (text.IndexOf('E') >= 0)
                return text.Replace("E", "e");
            return text.IndexOf('.') >= 0 ? text : text + ".0";
        }

        static void WriteString(StringBuilder text, string value, bool ascii)
        {
            text.Append('"');
            foreach (char c in value)
            {
                switch (c)
                {
                    case '"': text.Append("\\\""); break;
                    case '\\': text.Append("\\\\"); break;
                    case '\n': text.Append("\\n"); break;
                    case '\r': text.Append("\\r"); break;
                    case '\t': text.Append("\\t"); break;
                    case '\b': text.Append("\\b"); break;
                    case '\f': text.Append("\\f"); break;
                    default:
                        if (c < ' ' || (ascii && c > '~'))
                            text.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
                        else
                            text.Append(c);
                        break;
                }
            }
            text.Append('"');
        }
    }
}
