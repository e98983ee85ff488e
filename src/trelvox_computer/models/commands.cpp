// Custom commands: made for a model, run by the command controller that
// set-up created.
#include "models/models.hpp"
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"

namespace models {

namespace mem = product::member;
namespace global = product::global;

Ref createCommand(const Module& m, PyObject* commandName, PyObject* tovix) {
    product::load(m, product::assembly::core);
    Ref CustomCommand = m.import_from(product::space::core, product::cls::CustomCommand);
    // The controller's current model is chosen here, not at execution.
    host::setattr(m.get(global::commandController).get(), mem::model, tovix);
    Ref command = host::call(CustomCommand.get(), tovix, commandName);
    // Saving the changed model is left to the script.
    host::setattr(command.get(), mem::NeedToReloadModelAfterCommand, Py_False);
    host::setattr(command.get(), mem::NeedToSaveModelAfterCommand, Py_False);
    return command;
}

Ref executeCommand(const Module& m, PyObject* command) {
    host::call_method(m.get(global::commandController).get(), mem::AddCommand, command);
    return host::none();
}

}  // namespace models
