// The application object and the product settings.
//
// The application finds its installation from the file this assembly was
// loaded from, through the installation descriptor Trelvox.installation.json
// beside it or one folder up, and reads the settings document afresh each
// time a settings controller is asked for. The runtime loads an assembly
// once per process, from the first place it was asked for, so a process
// that works with several installations in turn (a test session) names the
// current one in TRELVOX_STANDIN_INSTALLATION, the folder of its descriptor.
//
// The suite behaves as if installed on a French machine: threads that have
// not been given a culture start in fr-FR, so that one whose culture was not
// set writes numbers with a decimal comma, which the solver programs refuse.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;
using Trelvox.Standin;

namespace Trelvox.SDK
{
    public enum TrelvoxModule
    {
        Quendra = 0,
        Zorvane = 1,
    }

    // Read-only view of the settings document {"Families": [{"Name",
    // "SubFamilies": [{"Name", "Settings": [{"Name", "Value"}]}]}]}; a setting
    // is found by its family and its own name, whatever its sub-family (the
    // first one wins).
    public class SettingsController
    {
        readonly Dictionary<string, Dictionary<string, string>> values =
            new Dictionary<string, Dictionary<string, string>>();

        internal SettingsController(object document, string source)
        {
            try
            {
                foreach (object family in List(Member(document, "Families")))
                {
                    string section = Text(Member(family, "Name"), false);
                    foreach (object subFamily in List(Member(family, "SubFamilies")))
                        foreach (object setting in List(Member(subFamily, "Settings")))
                            Keep(section, Text(Member(setting, "Name"), false), Text(Member(setting, "Value"), true));
                }
            }
            catch (Exception e) when (e is KeyNotFoundException || e is InvalidCastException)
            {
                throw new FormatException(string.Format("The settings document '{0}' is malformed: {1}", source, e.Message));
            }
        }

        void Keep(string section, string key, string value)
        {
            Dictionary<string, string> family;
            if (!values.TryGetValue(section, out family))
                values[section] = family = new Dictionary<string, string>();
            if (!family.ContainsKey(key))
                family[key] = value;
        }

        static object Member(object node, string name)
        {
            var obj = node as JsonObject;
            if (obj == null)
                throw new InvalidCastException("expected an object holding '" + name + "'");
            return obj.Get(name);
        }

        static List<object> List(object node)
        {
            var list = node as List<object>;
            if (list == null)
                throw new InvalidCastException("expected a list");
            return list;
        }

        static string Text(object node, bool nullable)
        {
            if (node is string || (nullable && node == null))
                return (string)node;
            throw new InvalidCastException("names and values must be strings");
        }

        public string GetSettingValue(string section, string key)
        {
            if (section == null)
                throw new ArgumentNullException("section");
            if (key == null)
                throw new ArgumentNullException("key");
            Dictionary<string, string> family;
            string value;
            if (values.TryGetValue(section, out family) && family.TryGetValue(key, out value))
                return value;
            throw new KeyNotFoundException(string.Format("The setting '{0}' of '{1}' was not found.", key, section));
        }
    }

    public class TrelvoxApplication
    {
        internal const string DescriptorName = "Trelvox.installation.json";
        const string DescriptorFormat = "trelvox-standin-installation";

        internal const string InstallationVariable = "TRELVOX_STANDIN_INSTALLATION";
        internal const string DefaultCulture = "fr-FR";

        readonly string assemblyPath;

        static TrelvoxApplication()
        {
            if (CultureInfo.DefaultThreadCurrentCulture == null)
                CultureInfo.DefaultThreadCurrentCulture = new CultureInfo(DefaultCulture);
            if (CultureInfo.DefaultThreadCurrentUICulture == null)
                CultureInfo.DefaultThreadCurrentUICulture = new CultureInfo(DefaultCulture);
        }

        public TrelvoxApplication()
        {
            assemblyPath = typeof(TrelvoxApplication).Assembly.Location;
            if (string.IsNullOrEmpty(assemblyPath))
                throw new InvalidOperationException("Trelvox.SDK was not loaded from an installation.");
        }

        string FindDescriptor()
        {
            string named = Environment.GetEnvironmentVariable(InstallationVariable);
            string directory = Path.GetDirectoryName(Path.GetFullPath(assemblyPath));
            string[] candidates = string.IsNullOrEmpty(named)
                ? new[] { directory, Path.GetDirectoryName(directory) }
                : new[] { named };
            foreach (string candidate in candidates)
            {
                if (candidate == null)
                    continue;
                string path = Path.Combine(candidate, DescriptorName);
                if (File.Exists(path))
                    return path;
            }
            throw new InvalidOperationException(string.Format("No Trelvox installation around '{0}'.",
                                                              string.IsNullOrEmpty(named) ? assemblyPath : named));
        }

        JsonObject Descriptor(out string path)
        {
            path = FindDescriptor();
            JsonObject document = null;
            try
            {
                document = Json.Parse(Files.ReadText(path, true)) as JsonObject;
            }
            catch (Exception e) when (e is JsonException || e is DecoderFallbackException)
            {
            }
            object format = null;
            if (document == null || !document.TryGet("format", out format) || !DescriptorFormat.Equals(format))
                throw new FormatException(string.Format("'{0}' is not a Trelvox installation descriptor.", path));
            return document;
        }

        // A controller over the settings as they are on disk now, or null.
        public SettingsController GetSettingsController()
        {
            string descriptorPath;
            JsonObject descriptor = Descriptor(out descriptorPath);
            object enabled;
            if (descriptor.TryGet("settingsController", out enabled) && !IsTrue(enabled))
                return null;
            object file;
            descriptor.TryGet("settingsFile", out file);
            string path = Path.Combine(Path.GetDirectoryName(descriptorPath), (file as string) ?? "");
            if (!File.Exists(path))
                throw new FileNotFoundException(string.Format("Could not find file '{0}'.", path), path);
            object document;
            try
            {
                document = Json.Parse(Files.ReadText(path, true));
            }
            catch (Exception e) when (e is JsonException || e is DecoderFallbackException)
            {
                throw new FormatException(string.Format("The settings document '{0}' is malformed: {1}", path, e.Message));
            }
            if (!(document is JsonObject))
                throw new FormatException(string.Format("The settings document '{0}' is malformed.", path));
            return new SettingsController(document, path);
        }

        // The truth of a descriptor value, as the stand-in's Python side reads
        // the same file: false, null, 0, "" and empty containers are false.
        static bool IsTrue(object value)
        {
            if (value == null) return false;
            if (value is bool) return (bool)value;
            if (value is string) return ((string)value).Length > 0;
            if (Json.IsNumber(value)) return Json.ToDouble(value) != 0;
            var list = value as List<object>;
            if (list != null) return list.Count > 0;
            return !(value is JsonObject) || ((JsonObject)value).Keys.GetEnumerator().MoveNext();
        }
    }
}
