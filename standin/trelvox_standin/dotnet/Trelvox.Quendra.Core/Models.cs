// Model documents: the Model, its layers, its file and its solver input.
//
// A model is a piping model (CalculationCode a PipingCode) or a structure
// model (a StructureCode), made from a Trelvox.SDK.TrelvoxModule member. Its
// content is a list of layers and a list of node numbers, which the custom
// commands change.
//
// Model files (".tovix") are UTF-8 JSON:
//
//     {"format": "trelvox-standin-tovix", "formatVersion": 1,
//      "kind": "Quendra", "layers": ["0"], "nodes": [10, 20]}
//
// `kind` is a TrelvoxModule member name, `layers` distinct names, `nodes`
// integers. Anything else is refused by LoadFromFile as a damaged file.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text;
using Trelvox.SDK;
using Trelvox.Standin;

namespace Trelvox.Quendra.Core
{
    // Calculation code of a piping model (solved by PIPESTRESS).
    public class PipingCode
    {
        public string Name { get { return "Piping"; } }
    }

    // Calculation code of a structure model (solved by Code_Aster).
    public class StructureCode
    {
        public string Name { get { return "Structure"; } }
    }

    public class Layer
    {
        public Layer(string name)
        {
            if (name == null)
                throw new ArgumentNullException("name");
            Name = name;
        }

        public string Name { get; private set; }

        public override string ToString() { return Name; }
    }

    // The layers of a model, in the order they were added; names are unique.
    public class LayerCollection : IEnumerable<Layer>
    {
        readonly List<Layer> items = new List<Layer>();

        public void Add(Layer layer)
        {
            if (layer == null)
                throw new ArgumentNullException("layer");
            if (Contains(layer.Name))
                throw new ArgumentException(string.Format("The model already has a layer '{0}'.", layer.Name), "layer");
            items.Add(layer);
        }

        public bool Contains(string name)
        {
            return items.Any(layer => layer.Name == name);
        }

        public int Count { get { return items.Count; } }

        public Layer this[int index] { get { return items[index]; } }

        public IEnumerator<Layer> GetEnumerator() { return items.ToList().GetEnumerator(); }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }

    public class Model
    {
        internal const string Format = "trelvox-standin-tovix";
        internal const long FormatVersion = 1;

        TrelvoxModule kind;
        object code;
        internal List<int> nodes = new List<int>();

        // A piping model.
        public Model() : this(TrelvoxModule.Quendra) { }

        public Model(TrelvoxModule module)
        {
            if (!Enum.IsDefined(typeof(TrelvoxModule), module))
                throw new ArgumentException(string.Format("'{0}' is not a Trelvox.SDK.TrelvoxModule value.", module), "module");
            SetKind(module);
            Layers = new LayerCollection();
        }

        void SetKind(TrelvoxModule module)
        {
            kind = module;
            code = module == TrelvoxModule.Quendra ? (object)new PipingCode() : new StructureCode();
        }

        public TrelvoxModule Kind { get { return kind; } }

        public object CalculationCode { get { return code; } }

        public LayerCollection Layers { get; private set; }

        public int[] Nodes { get { return nodes.ToArray(); } }

        // The file of the last successful LoadFromFile or SaveToFile, or null.
        public string FileName { get; private set; }

        // --- persistence ----------------------------------------------------

        public void SaveToFile(string fileName)
        {
            if (fileName == null)
                throw new ArgumentNullException("fileName");
            var document = new JsonObject();
            document.Add("format", Format);
            document.Add("formatVersion", FormatVersion);
            document.Add("kind", kind.ToString());
            document.Add("layers", Layers.Select(layer => (object)layer.Name).ToList());
            document.Add("nodes", nodes.Select(node => (object)(long)node).ToList());
            Files.ReplaceText(fileName, Json.Write(document, true, true) + "\n", ".saving");
            FileName = fileName;
        }

        public void LoadFromFile(string fileName)
        {
            if (fileName == null)
                throw new ArgumentNullException("fileName");
            string text;
            try
            {
                text = Files.ReadText(fileName, false);
            }
            catch (DecoderFallbackException)
            {
                throw Damaged(fileName, "not UTF-8 text");
            }
            TrelvoxModule module;
            List<string> layers;
            List<int> numbers;
            Parse(fileName, text, out module, out layers, out numbers);
            // Only a fully checked document replaces the content.
            SetKind(module);
            Layers = new LayerCollection();
            foreach (string name in layers)
                Layers.Add(new Layer(name));
            nodes = numbers;
            FileName = fileName;
        }

        static FormatException Damaged(string path, string why)
        {
            return new FormatException(string.Format("'{0}' is not a Trelvox model file: {1}.", path, why));
        }

        static void Parse(string path, string text, out TrelvoxModule module, out List<string> layers, out List<int> numbers)
        {
            JsonObject document;
            try
            {
                document = Json.Parse(text) as JsonObject;
            }
            catch (JsonException)
            {
                throw Damaged(path, "not JSON");
            }
            object value;
            if (document == null || !document.TryGet("format", out value) || !Format.Equals(value))
                throw Damaged(path, "no '" + Format + "' format marker");
            if (!document.TryGet("formatVersion", out value) || !(value is long) || (long)value != FormatVersion)
                throw Damaged(path, "unsupported format version " + Describe(value));
            document.TryGet("kind", out value);
            string kindName = value as string;
            if (kindName == null || !Enum.GetNames(typeof(TrelvoxModule)).Contains(kindName))
                throw Damaged(path, "unknown model kind " + Describe(value));
            module = (TrelvoxModule)Enum.Parse(typeof(TrelvoxModule), kindName);
            document.TryGet("layers", out value);
            var list = value as List<object>;
            if (list == null || !list.All(name => name is string) || list.Distinct().Count() != list.Count)
                throw Damaged(path, "layers must be a list of distinct names");
            layers = list.Cast<string>().ToList();
            document.TryGet("nodes", out value);
            list = value as List<object>;
            if (list == null || !list.All(node => node is long && (long)node >= int.MinValue && (long)node <= int.MaxValue))
                throw Damaged(path, "nodes must be a list of integers");
            numbers = list.Select(node => (int)(long)node).ToList();
        }

        static string Describe(object value)
        {
            if (value == null) return "None";
            if (value is string) return "'" + value + "'";
            return Json.Write(value, false, true);
        }

        // --- solver input ---------------------------------------------------

        static readonly string[] RotationUnits = { "RADIANS", "DEGREES", "MILLIRADIANS" };

        // Write the PIPESTRESS free-format input of this model to `fileName`.
        //
        // rotationUnits: 0 radians, 1 degrees, 2 milliradians. No line is
        // longer than maxFieldLength: a longer one continues on the next line
        // after a trailing "&". analysisModel, loadCases and progress must be
        // null here (the whole model, all load cases, no progress report).
        public void WriteFreFile(string fileName, object analysisModel, int maxFieldLength, int rotationUnits,
                                 bool writeComments, bool imperialNotation, bool inlineRestraints,
                                 bool inlineDLCS, bool inlineINDI, bool echoInput, object loadCases,
                                 object progress)
        {
            if (fileName == null)
                throw new ArgumentNullException("fileName");
            foreach (var pair in new[] { Tuple.Create("analysisModel", analysisModel),
                                         Tuple.Create("loadCases", loadCases),
                                         Tuple.Create("progress", progress) })
                if (pair.Item2 != null)
                    throw new ArgumentException("Only None is supported for " + pair.Item1 + ".", pair.Item1);
            if (maxFieldLength < 8)
                throw new ArgumentOutOfRangeException("maxFieldLength", "The maximum field length must be an integer of at least 8.");
            if (rotationUnits < 0 || rotationUnits >= RotationUnits.Length)
                throw new ArgumentOutOfRangeException("rotationUnits", string.Format("Unknown rotation units option {0}.", rotationUnits));
            var lines = new List<string> {
                "* PIPESTRESS free-format input written by Trelvox.Quendra.Core",
                "MODEL " + (code is PipingCode ? "PIPING" : "STRUCTURE"),
                "MAXLEN " + maxFieldLength.ToString(CultureInfo.InvariantCulture),
                "ROTUNITS " + RotationUnits[rotationUnits],
                "UNITS " + (imperialNotation ? "IMPERIAL" : "SI"),
                "INLINE RESTRAINTS " + YesNo(inlineRestraints),
                "INLINE DLCS " + YesNo(inlineDLCS),
                "INLINE INDI " + YesNo(inlineINDI),
                "ECHO " + YesNo(echoInput),
            };
            if (writeComments)
                lines.Add(string.Format(CultureInfo.InvariantCulture, "* {0} layer(s), {1} node(s)", Layers.Count, nodes.Count));
            lines.AddRange(Layers.Select(layer => "LAYER " + layer.Name));
            lines.AddRange(nodes.Select(node => "NODE " + node.ToString(CultureInfo.InvariantCulture)));
            lines.Add("END");
            var text = new StringBuilder();
            foreach (string line in lines)
                foreach (string piece in Fit(line, maxFieldLength))
                    text.Append(piece).Append('\n');
            Files.WriteText(fileName, text.ToString());
        }

        static string YesNo(bool flag) { return flag ? "YES" : "NO"; }

        // `line` in pieces of at most `width` characters, "&" ending each
        // piece that continues on the next line.
        static IEnumerable<string> Fit(string line, int width)
        {
            while (line.Length > width)
            {
                yield return line.Substring(0, width - 1) + "&";
                line = line.Substring(width - 1);
            }
            yield return line;
        }
    }
}
