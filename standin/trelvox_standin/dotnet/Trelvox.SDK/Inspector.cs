// The class inspector: describes objects and classes by reflection, and
// finds the namespace and assembly that define a class of a given name.
using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.ExceptionServices;
using Trelvox.Standin;

namespace Trelvox.SDK
{
    public static class TrelvoxClassInspector
    {
        const BindingFlags Public = BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static;

        // JSON text: the properties (values for an instance, types for a
        // class) and the public methods with their parameters.
        public static string ExportObjectToJson(object instance, bool indent)
        {
            if (instance == null)
                throw new ArgumentNullException("instance");
            return Json.Write(Describe(instance), indent, true);
        }

        // (namespace, assembly name) of the first assembly file of
        // `directory`, in name order, that defines a public class of that
        // name, or null.
        public static Tuple<string, string> FindNamespaceAndAssemblyFromClassName(string directory, string className)
        {
            if (directory == null)
                throw new ArgumentNullException("directory");
            if (className == null)
                throw new ArgumentNullException("className");
            if (File.Exists(directory))
                throw new IOException(string.Format("The directory name is invalid. : '{0}'", directory));
            string[] files = Directory.GetFiles(directory)
                .Where(path => path.EndsWith(".dll", StringComparison.OrdinalIgnoreCase))
                .OrderBy(path => Path.GetFileName(path), StringComparer.Ordinal)
                .ToArray();
            foreach (string path in files)
            {
                Assembly assembly = Open(path);
                if (assembly == null)
                    continue;
                foreach (Type type in VisibleTypes(assembly))
                    if (!type.IsNested && type.Name == className)
                        return Tuple.Create(type.Namespace, assembly.GetName().Name);
            }
            return null;
        }

        // The assembly of the file: the one already loaded under that name,
        // else the file loaded now; null for a file that is no assembly.
        static Assembly Open(string path)
        {
            AssemblyName name;
            try
            {
                name = AssemblyName.GetAssemblyName(path);
            }
            catch (BadImageFormatException)
            {
                return null;
            }
            foreach (Assembly loaded in AppDomain.CurrentDomain.GetAssemblies())
                if (AssemblyName.ReferenceMatchesDefinition(loaded.GetName(), name))
                    return loaded;
            try
            {
                return Assembly.LoadFrom(path);
            }
            catch (BadImageFormatException)
            {
                return null;
            }
        }

        // The public types of an assembly, less those whose definition
        // needs an assembly that cannot be found.
        static IEnumerable<Type> VisibleTypes(Assembly assembly)
        {
            Type[] types;
            try
            {
                types = assembly.GetTypes();
            }
            catch (ReflectionTypeLoadException e)
            {
                types = e.Types;
            }
            return types.Where(type => type != null && type.IsPublic);
        }

        // --- descriptions ---------------------------------------------------

        static JsonObject Describe(object target)
        {
            Type type = target as Type;
            bool isClass = type != null;
            if (!isClass)
                type = target.GetType();
            var properties = new List<object>();
            foreach (PropertyInfo property in type.GetProperties(Public).OrderBy(p => p.Name, StringComparer.Ordinal))
            {
                if (property.GetIndexParameters().Length > 0 || property.GetGetMethod() == null)
                    continue;
                bool isStatic = property.GetGetMethod().IsStatic;
                properties.Add(Member(property.Name, property.PropertyType, isClass, isStatic,
                                      () => property.GetValue(isStatic ? null : target, null)));
            }
            foreach (FieldInfo field in type.GetFields(Public).OrderBy(f => f.Name, StringComparer.Ordinal))
            {
                if (field.IsSpecialName)
                    continue;
                properties.Add(Member(field.Name, field.FieldType, isClass, field.IsStatic,
                                      () => field.GetValue(field.IsStatic ? null : target)));
            }
            var methods = new List<object>();
            foreach (MethodInfo method in type.GetMethods(Public).OrderBy(m => m.Name, StringComparer.Ordinal))
            {
                if (method.IsSpecialName || method.DeclaringType == typeof(object))
                    continue;
                var entry = new JsonObject();
                entry.Add("Name", method.Name);
                entry.Add("Parameters", method.GetParameters().Select(p => (object)p.Name).ToList());
                entry.Add("Static", method.IsStatic);
                methods.Add(entry);
            }
            var description = new JsonObject();
            description.Add("Type", type.FullName);
            description.Add("IsClass", isClass);
            description.Add("Properties", properties);
            description.Add("Methods", methods);
            return description;
        }

        // A property or field: its declared type for a class; the type and
        // value it has now for an instance.
        static JsonObject Member(string name, Type declared, bool isClass, bool isStatic, Func<object> read)
        {
            var entry = new JsonObject();
            entry.Add("Name", name);
            if (isClass)
            {
                entry.Add("Type", declared.FullName);
                return entry;
            }
            object value;
            try
            {
                value = read();
            }
            catch (TargetInvocationException e)
            {
                ExceptionDispatchInfo.Capture(e.InnerException).Throw();
                throw;
            }
            entry.Add("Type", (value == null ? declared : value.GetType()).FullName);
            entry.Add("Value", Value(value));
            return entry;
        }

        // A value as JSON: primitives as they are, enumeration members by
        // name, arrays item by item, anything else by its ToString().
        static object Value(object value)
        {
            if (value == null || value is bool || value is string)
                return value;
            if (value is Enum)
                return value.ToString();
            if (value is double || value is float || value is decimal)
                return Convert.ToDouble(value);
            if (value.GetType().IsPrimitive && !(value is char) && !(value is IntPtr) && !(value is UIntPtr))
                return value;
            var array = value as Array;
            if (array != null)
            {
                var items = new List<object>();
                foreach (object item in array)
                    items.Add(Value(item));
                return items;
            }
            return value.ToString();
        }
    }
}
