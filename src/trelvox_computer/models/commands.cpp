// Custom commands: made for a model, run by the command controller that
// set-up created.
#include "models/models.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"

namespace models {

namespace mem = product::member;

Ref createCommand(const Module& m, Args a) {
    PyObject* commandName = a[0];
    PyObject* tovix = a[1];
    product::load(m, product::assembly::core);
    Ref CustomCommand = m.import_from(product::space::core, product::cls::CustomCommand);
    // The controller's current model is chosen here, not at execution.
    host::setattr(m.get("_commandController_").get(), mem::model, tovix);
    Ref command = host::call(CustomCommand.get(), tovix, commandName);
    // Saving the changed model is left to the script.
    host::setattr(command.get(), mem::NeedToReloadModelAfterCommand, Py_False);
    host::setattr(command.get(), mem::NeedToSaveModelAfterCommand, Py_False);
    return command;
}

Ref executeCommand(const Module& m, Args a) {
    PyObject* command = a[0];
    host::call_method(m.get("_commandController_").get(), mem::AddCommand, command);
    return host::none();
}

}  // namespace models
