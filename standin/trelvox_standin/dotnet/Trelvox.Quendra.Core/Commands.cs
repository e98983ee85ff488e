// Custom commands and the command controller that runs them.
//
//     "AddLayer"       adds a layer named by the smallest free number ("0", ...)
//     "AddNode"        appends a node numbered 10 past the last one (10 first)
//     "RenumberNodes"  renumbers the nodes 10, 20, 30, ... in their order
//
// A command runs on the current model of the CommandController it is added
// to, which then saves and/or reloads that model as the command's two flags
// ask (both are on for a new command).
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using Trelvox.SDK;

namespace Trelvox.Quendra.Core
{
    // What the command controller runs.
    public interface ICommand
    {
        bool NeedToReloadModelAfterCommand { get; }
        bool NeedToSaveModelAfterCommand { get; }
        void Run(CommandController controller);
    }

    public class CustomCommand : ICommand
    {
        const int NodeStep = 10;

        static readonly Dictionary<string, Action<Model>> Operations = new Dictionary<string, Action<Model>> {
            { "AddLayer", AddLayer },
            { "AddNode", AddNode },
            { "RenumberNodes", RenumberNodes },
        };

        public static string[] CommandNames { get { return Operations.Keys.ToArray(); } }

        public CustomCommand(Model model, string name)
        {
            if (model == null)
                throw new ArgumentNullException("model");
            if (name == null)
                throw new ArgumentNullException("name");
            if (!Operations.ContainsKey(name))
                throw new ArgumentException(string.Format("Unknown custom command '{0}'.", name), "name");
            Model = model;
            Name = name;
            NeedToReloadModelAfterCommand = true;
            NeedToSaveModelAfterCommand = true;
        }

        public string Name { get; private set; }

        // The model the command was created for (it runs on the controller's).
        public Model Model { get; private set; }

        public bool NeedToReloadModelAfterCommand { get; set; }

        public bool NeedToSaveModelAfterCommand { get; set; }

        public void Run(CommandController controller)
        {
            if (controller == null)
                throw new ArgumentNullException("controller");
            if (controller.model == null)
                throw new InvalidOperationException("The command controller has no current model.");
            var model = controller.model as Model;
            if (model == null)
                throw new InvalidOperationException("The command controller's model is not a Model.");
            Operations[Name](model);
        }

        public override string ToString() { return "<CustomCommand " + Name + ">"; }

        static void AddLayer(Model model)
        {
            int number = 0;
            while (model.Layers.Contains(number.ToString(CultureInfo.InvariantCulture)))
                number++;
            model.Layers.Add(new Layer(number.ToString(CultureInfo.InvariantCulture)));
        }

        static void AddNode(Model model)
        {
            model.nodes.Add(model.nodes.Count > 0 ? model.nodes[model.nodes.Count - 1] + NodeStep : NodeStep);
        }

        static void RenumberNodes(Model model)
        {
            for (int i = 0; i < model.nodes.Count; i++)
                model.nodes[i] = NodeStep * (i + 1);
        }
    }

    // Runs commands on `model` for an application set with SetApplication.
    //
    // A command runs as soon as it is added, and every added command is kept
    // in Commands. Then, as its flags ask, the current model is saved to,
    // and/or reloaded from, the file it was last loaded from or saved to.
    public class CommandController
    {
        readonly List<object> commands = new List<object>();

        // The current model; scripts set it directly.
        public object model;

        public TrelvoxApplication Application { get; private set; }

        public object[] Commands { get { return commands.ToArray(); } }

        public void SetApplication(TrelvoxApplication application)
        {
            if (application == null)
                throw new ArgumentNullException("application");
            Application = application;
        }

        public void AddCommand(object command)
        {
            if (command == null)
                throw new ArgumentNullException("command");
            if (Application == null)
                throw new InvalidOperationException("The command controller has no application: call SetApplication first.");
            commands.Add(command);
            var runnable = command as ICommand;
            if (runnable == null)
                return;
            runnable.Run(this);
            bool save = runnable.NeedToSaveModelAfterCommand;
            bool reload = runnable.NeedToReloadModelAfterCommand;
            if (!save && !reload)
                return;
            var current = model as Model;
            if (current == null || current.FileName == null)
                throw new InvalidOperationException("The current model has no file to save to or reload from.");
            string path = current.FileName;
            if (save)
                current.SaveToFile(path);
            if (reload)
                current.LoadFromFile(path);
        }
    }
}
