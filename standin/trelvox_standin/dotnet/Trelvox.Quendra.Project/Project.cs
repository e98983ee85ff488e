// Projects and their studies, kept on disk.
//
// A project lives in a directory D and is described by its project file
// D/<name>.project, where <name> is D's last component without its last
// extension. The file is UTF-8 JSON:
//
//     {"format": "trelvox-standin-project", "formatVersion": 1,
//      "name": "Plant", "description": "",
//      "studies": [{"name": "Base", "module": "Quendra", "position": [810.0, 340.0]},
//                  ...]}
//
// `module` is a member name of Trelvox.SDK.TrelvoxModule; a project holds at
// least one study and no two studies share a name.
//
// ProjectViewModel works on one project at a time: CreateNewProject writes a
// new one, LoadFromFile reads one. Every call that changes the studies
// rewrites the project file at once (through a temporary file and a rename);
// there is no Save. The current study is view-model state only: the first
// study after CreateNewProject and LoadFromFile, and the first remaining one
// after a deletion. Study names are compared exactly and must be non-blank;
// DuplicateCurrentStudy names the copy "<name> - Copy", then
// "<name> - Copy (n)" from 2; the last study of a project cannot be deleted;
// RenameCurrentStudy ignores a name it does not accept.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Windows;
using Trelvox.SDK;
using Trelvox.Standin;

namespace Trelvox.Quendra.Project
{
    // One study: its name, its product module and its position.
    public class StudyModel
    {
        public StudyModel(string name, TrelvoxModule module, Point position)
        {
            Name = name;
            Module = module;
            Position = position;
        }

        public string Name { get; set; }
        public TrelvoxModule Module { get; private set; }
        public Point Position { get; private set; }

        public override string ToString()
        {
            return string.Format("StudyModel('{0}', {1}, {2})", Name, Module, Position);
        }
    }

    // A WPF view model: a weak-event listener, so that loading this assembly
    // loads WindowsBase with it and System.Windows (Point) is importable as
    // soon as the project assembly is, which is what scripts rely on.
    public class ProjectViewModel : IWeakEventListener
    {
        const string Format = "trelvox-standin-project";
        const long FormatVersion = 1;
        const string Extension = ".project";

        string name;
        string description;
        List<StudyModel> studies = new List<StudyModel>();
        StudyModel current;

        public ProjectViewModel(object owner)
        {
            Owner = owner;
        }

        public object Owner { get; private set; }

        // The project file of the open project, or null.
        public string ProjectFile { get; private set; }

        public StudyModel[] Studies { get { return studies.ToArray(); } }

        // --- the project ----------------------------------------------------

        public void CreateNewProject(string directory, Point position, string description, string studyName,
                                     TrelvoxModule module)
        {
            if (directory == null)
                throw new ArgumentNullException("directory");
            if (description == null)
                throw new ArgumentNullException("description");
            CheckName(studyName, "studyName");
            CheckModule(module);
            if (!Directory.Exists(directory))
                throw new DirectoryNotFoundException(string.Format("Could not find a part of the path '{0}'.", directory));
            string path = ProjectFileOf(directory);
            if (File.Exists(path) || Directory.Exists(path))
                throw new IOException(string.Format("The file '{0}' already exists.", path));
            string projectName = ProjectName(directory);
            var study = new StudyModel(studyName, module, position);
            WriteProject(path, projectName, description, new[] { study }, null, null);
            ProjectFile = path;
            name = projectName;
            this.description = description;
            studies = new List<StudyModel> { study };
            current = study;
        }

        public void LoadFromFile(string path)
        {
            if (path == null)
                throw new ArgumentNullException("path");
            if (!File.Exists(path))
                throw new FileNotFoundException(string.Format("Could not find file '{0}'.", path), path);
            List<StudyModel> loaded;
            string loadedName, loadedDescription;
            try
            {
                var document = Json.Parse(Files.ReadText(path, true)) as JsonObject;
                if (document == null)
                    throw new InvalidDataException("not a JSON object");
                object value;
                if (!document.TryGet("format", out value) || !Format.Equals(value))
                    throw new InvalidDataException("no '" + Format + "' format marker");
                if (!document.TryGet("formatVersion", out value) || !(value is long) || (long)value != FormatVersion)
                    throw new InvalidDataException("unsupported format version");
                var entries = document.Get("studies") as List<object>;
                if (entries == null)
                    throw new InvalidDataException("studies must be a list");
                loaded = entries.Select(StudyFromJson).ToList();
                if (loaded.Count == 0)
                    throw new InvalidDataException("a project holds at least one study");
                if (loaded.Select(s => s.Name).Distinct().Count() != loaded.Count)
                    throw new InvalidDataException("two studies share a name");
                loadedName = TextOf(document, "name");
                loadedDescription = TextOf(document, "description");
            }
            catch (Exception e) when (e is JsonException || e is InvalidDataException || e is KeyNotFoundException
                                      || e is DecoderFallbackException)
            {
                throw new FormatException(string.Format("'{0}' is not a project file: {1}", path, e.Message));
            }
            ProjectFile = path;
            name = loadedName;
            description = loadedDescription;
            studies = loaded;
            current = loaded[0];
        }

        // --- studies --------------------------------------------------------

        public StudyModel GetStudy(string name)
        {
            RequireProject();
            return Find(name);
        }

        public void AddEmptyStudy(Point position, TrelvoxModule module, string name)
        {
            RequireProject();
            CheckModule(module);
            CheckName(name, "name");
            if (Find(name) != null)
                throw new ArgumentException(string.Format("A study named '{0}' already exists.", name), "name");
            Save(studies.Concat(new[] { new StudyModel(name, module, position) }).ToList(), null);
        }

        public void SetCurrentStudy(string name)
        {
            RequireProject();
            StudyModel study = Find(name);
            if (study == null)
                throw new ArgumentException(string.Format("The project has no study named '{0}'.", name), "name");
            current = study;
        }

        public string GetCurrentStudyName()
        {
            RequireProject();
            return current.Name;
        }

        public void DeleteCurrentStudy()
        {
            RequireProject();
            if (studies.Count == 1)
                throw new InvalidOperationException("A project must keep at least one study.");
            Save(studies.Where(s => s != current).ToList(), null);
            current = studies[0];
        }

        public void DuplicateCurrentStudy()
        {
            RequireProject();
            var copy = new StudyModel(CopyName(current.Name), current.Module, current.Position);
            var changed = new List<StudyModel>(studies);
            changed.Insert(studies.IndexOf(current) + 1, copy);
            Save(changed, null);
            current = copy;
        }

        public void RenameCurrentStudy(string name)
        {
            RequireProject();
            if (!Acceptable(name) || name == current.Name || Find(name) != null)
                return;
            Save(studies, name);
            current.Name = name;
        }

        // --- inside ---------------------------------------------------------

        // The view model subscribes to no event.
        bool IWeakEventListener.ReceiveWeakEvent(Type managerType, object sender, EventArgs e)
        {
            return false;
        }

        static string ProjectName(string directory)
        {
            return Path.GetFileNameWithoutExtension(directory);
        }

        static string ProjectFileOf(string directory)
        {
            return Path.Combine(directory, ProjectName(directory) + Extension);
        }

        static bool Acceptable(string name)
        {
            return name != null && name.Trim().Length > 0;
        }

        static void CheckName(string name, string parameter)
        {
            if (name == null)
                throw new ArgumentNullException(parameter);
            if (!Acceptable(name))
                throw new ArgumentException("A study name must be a non-blank string.", parameter);
        }

        static void CheckModule(TrelvoxModule module)
        {
            if (!Enum.IsDefined(typeof(TrelvoxModule), module))
                throw new ArgumentException(string.Format("{0} is not a TrelvoxModule.", module), "module");
        }

        static string TextOf(JsonObject document, string key)
        {
            object value;
            if (!document.TryGet(key, out value))
                return "";
            return value as string ?? Json.Write(value, false, true);
        }

        static JsonObject StudyToJson(StudyModel study, string name)
        {
            var entry = new JsonObject();
            entry.Add("name", name ?? study.Name);
            entry.Add("module", study.Module.ToString());
            entry.Add("position", new List<object> { study.Position.X, study.Position.Y });
            return entry;
        }

        static StudyModel StudyFromJson(object node)
        {
            var entry = node as JsonObject;
            if (entry == null)
                throw new InvalidDataException("a study must be an object");
            var studyName = entry.Get("name") as string;
            if (!Acceptable(studyName))
                throw new InvalidDataException("bad study name");
            var moduleName = entry.Get("module") as string;
            if (moduleName == null || !Enum.GetNames(typeof(TrelvoxModule)).Contains(moduleName))
                throw new InvalidDataException("bad study module");
            var position = entry.Get("position") as List<object>;
            if (position == null || position.Count != 2 || !position.All(Json.IsNumber))
                throw new InvalidDataException("bad position");
            return new StudyModel(studyName, (TrelvoxModule)Enum.Parse(typeof(TrelvoxModule), moduleName),
                                  new Point(Json.ToDouble(position[0]), Json.ToDouble(position[1])));
        }

        // Replace the project file in one step: a reader sees the old
        // project or the new one, never half of it.
        static void WriteProject(string path, string projectName, string projectDescription,
                                 IEnumerable<StudyModel> entries, StudyModel renamed, string newName)
        {
            var document = new JsonObject();
            document.Add("format", Format);
            document.Add("formatVersion", FormatVersion);
            document.Add("name", projectName);
            document.Add("description", projectDescription);
            document.Add("studies", entries.Select(s => (object)StudyToJson(s, s == renamed ? newName : null)).ToList());
            Files.ReplaceText(path, Json.Write(document, true, false) + "\n", ".tmp");
        }

        void RequireProject()
        {
            if (ProjectFile == null)
                throw new InvalidOperationException("No project is open: create or load one first.");
        }

        StudyModel Find(string studyName)
        {
            return studies.FirstOrDefault(s => s.Name == studyName);
        }

        string CopyName(string original)
        {
            string candidate = original + " - Copy";
            for (int n = 2; Find(candidate) != null; n++)
                candidate = string.Format("{0} - Copy ({1})", original, n);
            return candidate;
        }

        // Write `changed` (the current study named `renamed`, if given), then
        // keep them: a failed write leaves file and view model as they were.
        void Save(List<StudyModel> changed, string renamed)
        {
            WriteProject(ProjectFile, name, description, changed, renamed != null ? current : null, renamed);
            studies = changed;
        }
    }
}
